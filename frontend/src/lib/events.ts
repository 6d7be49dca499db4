// The payload of every event the native side sends, as its writers write
// it: one table of JSON shapes. The payload types follow from it, and
// events.test.ts checks a sample of each native writer's output against it.
//
// A shape is a JSON kind ("null", "string", "integer", "number", "boolean",
// "string|null"), a one-element list (a list of that shape) or an object of
// exactly the keys given. A key ending in "?" may be absent; the key "..."
// lets the object hold further keys of any kind.

import type { EventName } from './names';

type Kind = 'null' | 'string' | 'integer' | 'number' | 'boolean' | 'string|null';
export type Shape = Kind | readonly [Shape] | { readonly [key: string]: Shape | 'any' };

const match = {
  champion: 'string',
  kills: 'integer',
  deaths: 'integer',
  assists: 'integer',
  win: 'boolean',
  position: 'string',
  gameDuration: 'integer',
  cs: 'integer',
  damageToChampions: 'integer',
  killParticipation: 'number',
  firstBlood: 'boolean',
  pentaKills: 'integer',
  visionScore: 'integer',
  goldEarned: 'integer'
} as const;

// The player as the native side writes it; the page keeps all but `matchNote`.
const player = {
  summonerName: 'string',
  tagLine: 'string',
  puuid: 'string',
  tier: 'string',
  rank: 'string',
  lp: 'integer',
  wins: 'integer',
  losses: 'integer',
  recentMatches: [match],
  champion: 'string',
  team: 'string',
  position: 'string',
  isLocalPlayer: 'boolean',
  masteryLevel: 'integer',
  masteryPoints: 'integer',
  topMasteryChampions: ['string'],
  spell1Name: 'string',
  spell2Name: 'string',
  keystoneId: 'integer',
  keystoneName: 'string',
  matchNote: 'string'
} as const;

const message = { message: 'string' } as const;

export const payloadShapes = {
  'settings-updated': 'null',
  'lcu-connected': 'null',
  'lcu-disconnected': 'null',
  'lcu-game-start': { gameId: 'string|null' },
  'lcu-game-end': 'null',
  'lcu-champ-select': 'null',
  // The League client's own account record, passed on whole.
  'lcu-summoner-info': { gameName: 'string', tagLine: 'string', 'displayName?': 'string', '...': 'any' },
  'briefing-state': { state: 'string' },
  'briefing-ready': { text: 'string' },
  'players-collected': { players: [player] },
  'win-rate': { myPct: 'integer', enemyPct: 'integer', uncertain: 'boolean' },
  'game-alert': message,
  'log-message': message,
  'error-occurred': message,
  'tts-audio-chunk': { base64: 'string', index: 'integer', mimeType: 'string', speech: 'integer', total: 'integer' },
  'update-available': {
    latest: 'string',
    downloadUrl: 'string',
    sha256: 'string|null',
    releaseNotes: 'string|null',
    forceUpdate: 'boolean'
  },
  'update-download-progress': 'integer'
} as const satisfies Record<EventName, Shape>;

type KindType<S> = S extends 'null'
  ? null
  : S extends 'string'
    ? string
    : S extends 'integer' | 'number'
      ? number
      : S extends 'boolean'
        ? boolean
        : S extends 'string|null'
          ? string | null
          : unknown;
type Fixed<O> = { -readonly [K in keyof O as K extends `${string}?` | '...' ? never : K]: TypeOf<O[K]> };
type Optional<O> = { -readonly [K in keyof O as K extends `${infer N}?` ? N : never]?: TypeOf<O[K]> };
type Open<O> = '...' extends keyof O ? { [key: string]: unknown } : unknown;

// The TypeScript type of a shape.
export type TypeOf<S> = S extends readonly [infer Item]
  ? TypeOf<Item>[]
  : S extends string
    ? KindType<S>
    : Fixed<S> & Optional<S> & Open<S>;

export type EventPayload<E extends EventName> = TypeOf<(typeof payloadShapes)[E]>;

// What a listener is handed: the payload as written, read the forgiving way
// the page always has (a missing key or a null payload counts as absent).
export type Received<E extends EventName> =
  EventPayload<E> extends object ? Partial<EventPayload<E>> | null : EventPayload<E> | null;
