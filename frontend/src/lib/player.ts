// What a player card shows: tier badge, season win rate, KDA and tags.

import type { MatchStats, PlayerStats } from './normalize';

export const DDRAGON_CDN = 'https://ddragon.leagueoflegends.com';
export const DEFAULT_DDRAGON_VERSION = '15.14.1';

const tierLetters: Record<string, string> = {
  IRON: 'I',
  BRONZE: 'B',
  SILVER: 'S',
  GOLD: 'G',
  PLATINUM: 'P',
  EMERALD: 'E',
  DIAMOND: 'D',
  MASTER: 'M',
  GRANDMASTER: 'GM',
  CHALLENGER: 'C'
};

const rankDigits: Record<string, string> = { I: '1', II: '2', III: '3', IV: '4' };

// "G4", "GM", "M1"; null for "UNRANKED", "" and anything unknown.
export function tierBadge(tier: string, rank: string): string | null {
  if (!Object.hasOwn(tierLetters, tier)) return null;
  return tierLetters[tier] + (Object.hasOwn(rankDigits, rank) ? rankDigits[rank] : '');
}

export function tierColor(tier: string): string {
  return `var(--tier-${tier.toLowerCase()})`;
}

// Decimal rounding with halves up (1.005 -> 1.01), which toFixed does not do.
export function roundHalfUp(x: number, digits: number): number {
  const shift = (n: number, by: number) => {
    const [mantissa, exponent = '0'] = String(n).split('e');
    return Number(`${mantissa}e${Number(exponent) + by}`);
  };
  return shift(Math.round(shift(x, digits)), -digits);
}

export function seasonWinRate(wins: number, losses: number): { pct: number; grade: 'wr-good' | 'wr-bad' | '' } | null {
  const games = wins + losses;
  if (!(games > 0)) return null;
  const pct = roundHalfUp((wins * 100) / games, 0);
  return { pct, grade: pct >= 55 ? 'wr-good' : pct <= 44 ? 'wr-bad' : '' };
}

// "(kills + assists) / deaths" over the recent matches, two decimals; null without matches.
export function kdaText(matches: readonly MatchStats[]): string | null {
  if (matches.length === 0) return null;
  let k = 0;
  let d = 0;
  let a = 0;
  for (const m of matches) {
    k += m.kills;
    d += m.deaths;
    a += m.assists;
  }
  return roundHalfUp((k + a) / Math.max(d, 1), 2).toFixed(2);
}

// "#3연승", "#5연패", or with "+" when every listed match belongs to the run.
export function streakTag(matches: readonly MatchStats[]): string | null {
  if (matches.length === 0) return null;
  const w = matches[0].win;
  let n = 0;
  while (n < matches.length && matches[n].win === w) n++;
  if (n < 3) return null;
  return `#${n}${n === matches.length ? '+' : ''}${w ? '연승' : '연패'}`;
}

export function oneChampTag(player: PlayerStats): string | null {
  const m = player.recentMatches;
  return m.length >= 3 && m.every((x) => x.champion === player.champion) ? '#원챔' : null;
}

export function roleTag(player: PlayerStats, roles: Readonly<Record<string, string>>): string | null {
  const role = Object.hasOwn(roles, player.summonerName) ? roles[player.summonerName] : undefined;
  if (role === 'carry') return '#캐리후보';
  if (role === 'slump' && !player.isLocalPlayer) return '#슬럼프';
  return null;
}

export function playerTags(player: PlayerStats, roles: Readonly<Record<string, string>>): string[] {
  if (player.summonerName === '') return [];
  return [streakTag(player.recentMatches), oneChampTag(player), roleTag(player, roles)].filter(
    (t): t is string => t !== null
  );
}

export function tagKind(tag: string): string {
  if (tag === '#캐리후보') return 'carry-tag';
  if (tag === '#슬럼프') return 'troll-tag';
  if (tag.includes('연승')) return 'win-streak';
  if (tag.includes('연패')) return 'lose-streak';
  if (tag === '#원챔') return 'one-champ-tag';
  return '';
}

export function championIconUrl(champion: string, keys: Readonly<Record<string, string>>, version: string): string {
  const key = Object.hasOwn(keys, champion) ? keys[champion] : champion;
  return `${DDRAGON_CDN}/cdn/${version}/img/champion/${key}.png`;
}
