// @vitest-environment node
// The page's command and event names against the native side's tables.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { commands, events, shellCommands } from './names';

const source = (path: string) => readFileSync(new URL(`../../../src/core/${path}`, import.meta.url), 'utf8');
const matches = (text: string, pattern: RegExp) => [...text.matchAll(pattern)].map((m) => m[1]);

const nativeCommands = matches(source('lib/invoke.cpp'), /\bcommand<[^>]*>\("([^"]+)"/g);
const nativeShellCommands = matches(source('lib/bridge.cpp'), /\bshell_command<[^>]*>\("([^"]+)"/g);
const nativeEvents = matches(source('app/events.hpp'), /inline constexpr std::string_view \w+ = "([^"]+)"/g);

describe('names shared with the native side', () => {
  it('reads the native tables', () => {
    expect(nativeCommands).toContain('load_settings');
    expect(nativeShellCommands).toContain('plugin:app|version');
    expect(nativeEvents).toContain('lcu-connected');
  });

  it('every command the page invokes exists natively', () => {
    expect(commands.filter((c) => !nativeCommands.includes(c))).toEqual([]);
    expect(shellCommands.filter((c) => !nativeShellCommands.includes(c))).toEqual([]);
  });

  it('the page listens to exactly the events the native side sends', () => {
    expect([...events].sort()).toEqual([...nativeEvents].sort());
  });
});
