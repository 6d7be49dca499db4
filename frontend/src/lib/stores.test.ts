import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { appendLog, LOG_CAP, logMessages, pushLog, resetStores } from './stores';

describe('the log', () => {
  it('keeps the last 300 lines', () => {
    resetStores();
    for (let i = 1; i <= 301; i++) pushLog(`line ${i}`, i === 301 ? 'error' : 'info');
    const lines = get(logMessages);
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
