import { describe, expect, it } from 'vitest';
import { appendLog, LOG_CAP, PageState } from './page-state.svelte';

describe('the log', () => {
  it('keeps the last 300 lines', () => {
    const page = new PageState();
    for (let i = 1; i <= 301; i++) page.pushLog(`line ${i}`, i === 301 ? 'error' : 'info');
    const lines = page.logMessages;
    expect(lines).toHaveLength(LOG_CAP);
    expect(lines[0].text).toBe('line 2');
    expect(lines.at(-1)).toEqual({ text: 'line 301', level: 'error' });
  });

  it('appends without changing the list it was given', () => {
    const before = [{ text: 'a', level: 'info' as const }];
    expect(appendLog(before, { text: 'b', level: 'warning' }, 1)).toEqual([{ text: 'b', level: 'warning' }]);
    expect(before).toHaveLength(1);
  });
});
