// @vitest-environment node
// The payload table against a sample of what each native writer writes
// (tests/core/lib/event_payloads.json), and the page's reading of it.
import { describe, expect, it } from 'vitest';
import samples from '../../../tests/core/lib/event_payloads.json';
import { payloadShapes, type EventPayload, type Shape } from './events';
import { events, type EventName } from './names';
import { normalizePlayer } from './normalize';

// Checked by svelte-check: every sample is a value of its event's type.
const typed: { [E in EventName]: EventPayload<E> } = samples;

const kindOf = (value: unknown) =>
  value === null ? 'null' : Array.isArray(value) ? 'list' : Number.isInteger(value) ? 'integer' : typeof value;

// Where `value` departs from `shape`, one line per departure.
function departures(shape: Shape | 'any', value: unknown, at = '$'): string[] {
  if (shape === 'any') return [];
  if (typeof shape === 'string') {
    const kind = kindOf(value);
    const fits =
      shape === 'string|null' ? kind === 'string' || kind === 'null' : shape === 'number' ? typeof value === 'number' : kind === shape;
    return fits ? [] : [`${at}: ${kind}, not ${shape}`];
  }
  if (Array.isArray(shape)) {
    if (!Array.isArray(value)) return [`${at}: ${kindOf(value)}, not a list`];
    return value.flatMap((item, i) => departures(shape[0], item, `${at}[${i}]`));
  }
  if (kindOf(value) !== 'object') return [`${at}: ${kindOf(value)}, not an object`];
  const object = value as Record<string, unknown>;
  const entries = Object.entries(shape as Record<string, Shape | 'any'>);
  const named = new Set(entries.map(([key]) => key.replace(/\?$/, '')));
  const found: string[] = [];
  for (const [key, inner] of entries) {
    if (key === '...') continue;
    const name = key.replace(/\?$/, '');
    if (!Object.hasOwn(object, name)) {
      if (!key.endsWith('?')) found.push(`${at}.${name}: missing`);
      continue;
    }
    found.push(...departures(inner, object[name], `${at}.${name}`));
  }
  if (!named.has('...')) for (const key of Object.keys(object)) if (!named.has(key)) found.push(`${at}.${key}: not expected`);
  return found;
}

describe('event payloads', () => {
  it('the table and the samples cover exactly the events the page listens to', () => {
    expect(Object.keys(payloadShapes).sort()).toEqual([...events].sort());
    expect(Object.keys(samples).sort()).toEqual([...events].sort());
    expect(Object.keys(typed)).toHaveLength(events.length);
  });

  it.each([...events])('"%s" as the native side writes it fits the table', (event) => {
    expect(departures(payloadShapes[event], samples[event])).toEqual([]);
  });

  it('a player as written reads back unchanged, its note dropped', () => {
    const [written] = samples['players-collected'].players;
    const { matchNote: _, ...kept } = written;
    const read = normalizePlayer(written);
    expect(Object.keys(read).sort()).toEqual(Object.keys(kept).sort());
    expect(read).toEqual(kept);
  });
});

describe('the shape check', () => {
  const update = payloadShapes['update-available'];
  const summoner = payloadShapes['lcu-summoner-info'];
  const good = samples['update-available'];
  it.each([
    { name: 'an absent key', shape: update, value: (({ latest: _, ...rest }) => rest)(good), found: ['$.latest: missing'] },
    { name: 'a key too many', shape: update, value: { ...good, extra: 1 }, found: ['$.extra: not expected'] },
    { name: 'a text for a flag', shape: update, value: { ...good, forceUpdate: 'true' }, found: ['$.forceUpdate: string, not boolean'] },
    { name: 'null where none may be', shape: update, value: { ...good, latest: null }, found: ['$.latest: null, not string'] },
    { name: 'a fraction for a count', shape: payloadShapes['update-download-progress'], value: 4.5, found: ['$: number, not integer'] },
    { name: 'an object for null', shape: payloadShapes['lcu-connected'], value: {}, found: ['$: object, not null'] },
    {
      name: 'a wrong match deep in a player',
      shape: payloadShapes['players-collected'],
      value: { players: [{ ...samples['players-collected'].players[0], recentMatches: [{ win: 1 }] }] },
      found: expect.arrayContaining(['$.players[0].recentMatches[0].win: integer, not boolean', '$.players[0].recentMatches[0].kills: missing'])
    },
    { name: 'an open record with keys of its own', shape: summoner, value: { gameName: 'a', tagLine: 'b', level: 3 }, found: [] },
    { name: 'an open record without its optional key', shape: summoner, value: { gameName: 'a', tagLine: 'b' }, found: [] },
    { name: 'an open record without a required key', shape: summoner, value: { gameName: 'a' }, found: ['$.tagLine: missing'] }
  ])('finds $name', ({ shape, value, found }) => {
    expect(departures(shape, value)).toEqual(found);
  });
});
