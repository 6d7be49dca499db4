// Player records as the page uses them: the native side may send camelCase or
// snake_case keys; every record gets exactly the keys below, in this order,
// with defaults for what is missing or null. Other keys are dropped.

export interface MatchStats {
  champion: string;
  kills: number;
  deaths: number;
  assists: number;
  win: boolean;
  position: string;
  gameDuration: number;
  cs: number;
  damageToChampions: number;
  killParticipation: number;
  firstBlood: boolean;
  pentaKills: number;
  visionScore: number;
  goldEarned: number;
}

export interface PlayerStats {
  summonerName: string;
  tagLine: string;
  puuid: string;
  tier: string;
  rank: string;
  lp: number;
  wins: number;
  losses: number;
  recentMatches: MatchStats[];
  champion: string;
  team: string;
  position: string;
  isLocalPlayer: boolean;
  masteryLevel: number;
  masteryPoints: number;
  topMasteryChampions: unknown[];
  spell1Name: string;
  spell2Name: string;
  keystoneId: number;
  keystoneName: string;
}

type Field<T> = [key: keyof T & string, alternative: string, fallback: () => unknown];

const matchFields: Field<MatchStats>[] = [
  ['champion', 'champion', () => ''],
  ['kills', 'kills', () => 0],
  ['deaths', 'deaths', () => 0],
  ['assists', 'assists', () => 0],
  ['win', 'win', () => false],
  ['position', 'position', () => ''],
  ['gameDuration', 'game_duration', () => 0],
  ['cs', 'cs', () => 0],
  ['damageToChampions', 'damage_to_champions', () => 0],
  ['killParticipation', 'kill_participation', () => 0],
  ['firstBlood', 'first_blood', () => false],
  ['pentaKills', 'penta_kills', () => 0],
  ['visionScore', 'vision_score', () => 0],
  ['goldEarned', 'gold_earned', () => 0]
];

const playerFields: Field<PlayerStats>[] = [
  ['summonerName', 'summoner_name', () => ''],
  ['tagLine', 'tag_line', () => ''],
  ['puuid', 'puuid', () => ''],
  ['tier', 'tier', () => 'UNRANKED'],
  ['rank', 'rank', () => ''],
  ['lp', 'lp', () => 0],
  ['wins', 'wins', () => 0],
  ['losses', 'losses', () => 0],
  ['recentMatches', 'recent_matches', () => []],
  ['champion', 'champion', () => ''],
  ['team', 'team', () => ''],
  ['position', 'position', () => ''],
  ['isLocalPlayer', 'is_local_player', () => false],
  ['masteryLevel', 'mastery_level', () => 0],
  ['masteryPoints', 'mastery_points', () => 0],
  ['topMasteryChampions', 'top_mastery_champions', () => []],
  ['spell1Name', 'spell1_name', () => ''],
  ['spell2Name', 'spell2_name', () => ''],
  ['keystoneId', 'keystone_id', () => 0],
  ['keystoneName', 'keystone_name', () => '']
];

function pick<T>(raw: unknown, fields: Field<T>[]): T {
  const source = (raw !== null && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const [key, alternative, fallback] of fields) out[key] = source[key] ?? source[alternative] ?? fallback();
  return out as T;
}

export function normalizeMatch(raw: unknown): MatchStats {
  return pick(raw, matchFields);
}

export function normalizePlayer(raw: unknown): PlayerStats {
  const player = pick(raw, playerFields);
  player.recentMatches = Array.isArray(player.recentMatches) ? player.recentMatches.map(normalizeMatch) : [];
  return player;
}
