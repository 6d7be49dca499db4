import { describe, expect, it } from 'vitest';
import { formatGold, goldBarPosition, goldLeads, laneRows, maskGradient, winRateMasks } from './matchup';
import { normalizePlayer } from './normalize';

// The stops of a mask, as numbers.
const stops = (gradient: string) => [...gradient.matchAll(/ (-?[\d.]+)%/g)].map((m) => Number(m[1]));

describe('maskGradient', () => {
  it.each([
    { end: 56, expected: [48.5, 51.5, 54.125, 56] },
    { end: 26, expected: [18.5, 21.5, 24.125, 26] },
    { end: 5, expected: [0, 0.5, 3.125, 5] }
  ])('ends at $end', ({ end, expected }) => {
    expect(stops(maskGradient('to right', end))).toEqual(expected);
  });

  it('writes the stops as plain decimals', () => {
    expect(maskGradient('to left', 39.3)).toBe(
      'linear-gradient(to left, white, white 31.8%, rgba(255,255,255,0.7) 34.8%, ' +
        'rgba(255,255,255,0.25) 37.425%, transparent 39.3%)'
    );
  });
});

describe('winRateMasks', () => {
  it.each([
    { p: 50, blue: 56, red: 56 },
    { p: 20, blue: 26, red: 86 },
    { p: 80, blue: 86, red: 26 }
  ])('split at $p: blue ends at $blue, red at $red', ({ p, blue, red }) => {
    const masks = winRateMasks(p);
    expect(masks.blue).toMatch(/^linear-gradient\(to right,/);
    expect(masks.red).toMatch(/^linear-gradient\(to left,/);
    expect(stops(masks.blue).at(-1)).toBe(blue);
    expect(stops(masks.red).at(-1)).toBe(red);
  });
});

describe('gold bar', () => {
  it.each([
    { mine: 12000, theirs: 12000, split: 50, left: null, right: null },
    { mine: 10500, theirs: 10000, split: 51.5, left: null, right: null },
    { mine: 10501, theirs: 10000, split: 51.503, left: '+501$', right: null },
    { mine: 12345, theirs: 10000, split: 57.035, left: '+2,345$', right: null },
    { mine: 0, theirs: 12000, split: 20, left: null, right: '-12,000$' },
    { mine: 30000, theirs: 0, split: 80, left: '+30,000$', right: null }
  ])('$mine against $theirs', ({ mine, theirs, split, left, right }) => {
    expect(goldBarPosition(mine, theirs)).toBeCloseTo(split, 6);
    expect(goldLeads(mine, theirs)).toEqual({ left, right });
  });

  it.each([
    [2345, '2,345$'],
    [-2345, '-2,345$'],
    [0, '0$'],
    [1234567, '1,234,567$']
  ])('formatGold(%d) is %s', (n, text) => {
    expect(formatGold(n)).toBe(text);
  });
});

describe('laneRows', () => {
  const p = (team: string, position: string, name: string, isLocalPlayer = false) =>
    normalizePlayer({ team, position, summonerName: name, isLocalPlayer });

  it('puts the local player\'s team on the left, first player per slot', () => {
    const rows = laneRows([
      p('ORDER', 'MID', 'blue mid'),
      p('CHAOS', 'MID', 'red mid', true),
      p('CHAOS', 'MID', 'second red mid'),
      p('CHAOS', '', 'no position'),
      p('ORDER', 'UTILITY', 'blue sup')
    ]);
    expect(rows.map((r) => r.label)).toEqual(['TOP', 'JGL', 'MID', 'BOT', 'SUP']);
    expect(rows[2].mine?.summonerName).toBe('red mid');
    expect(rows[2].theirs?.summonerName).toBe('blue mid');
    expect(rows[4].theirs?.summonerName).toBe('blue sup');
    expect(rows[0].mine).toBeNull();
  });

  it('takes ORDER as the user\'s team without a local player', () => {
    const rows = laneRows([p('CHAOS', 'TOP', 'red top'), p('ORDER', 'TOP', 'blue top')]);
    expect(rows[0].mine?.summonerName).toBe('blue top');
    expect(rows[0].theirs?.summonerName).toBe('red top');
  });
});
