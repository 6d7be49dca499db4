import { describe, expect, it } from 'vitest';
import { normalizeMatch, normalizePlayer } from './normalize';
import {
  championIconUrl,
  kdaText,
  playerTags,
  roundHalfUp,
  seasonWinRate,
  streakTag,
  tagKind,
  tierBadge
} from './player';

const matches = (...wins: boolean[]) => wins.map((win) => normalizeMatch({ win, champion: 'Ahri' }));

describe('tierBadge', () => {
  it.each([
    ['GOLD', 'IV', 'G4'],
    ['GRANDMASTER', '', 'GM'],
    ['MASTER', 'I', 'M1'],
    ['MASTER', '', 'M'],
    ['CHALLENGER', 'V', 'C'],
    ['UNRANKED', 'I', null],
    ['', '', null],
    ['constructor', '', null]
  ])('%s %s gives %s', (tier, rank, badge) => {
    expect(tierBadge(tier, rank)).toBe(badge);
  });
});

describe('season win rate', () => {
  it.each([
    { wins: 11, losses: 9, pct: 55, grade: 'wr-good' },
    { wins: 9, losses: 11, pct: 45, grade: '' },
    { wins: 4, losses: 5, pct: 44, grade: 'wr-bad' },
    { wins: 1, losses: 7, pct: 13, grade: 'wr-bad' }, // 12.5 rounds up
    { wins: 109, losses: 91, pct: 55, grade: 'wr-good' } // 54.5 rounds up
  ])('$wins/$losses gives $pct', ({ wins, losses, pct, grade }) => {
    expect(seasonWinRate(wins, losses)).toEqual({ pct, grade });
  });

  it('shows nothing without games', () => {
    expect(seasonWinRate(0, 0)).toBeNull();
  });
});

describe('KDA', () => {
  const game = (kills: number, deaths: number, assists: number) => normalizeMatch({ kills, deaths, assists });
  it.each([
    { name: 'half up at 1.005', games: [game(1, 200, 200)], text: '1.01' },
    { name: 'half up at 2.675', games: [game(107, 40, 0)], text: '2.68' },
    { name: 'no deaths counts as one', games: [game(3, 0, 4)], text: '7.00' },
    { name: 'sums over matches', games: [game(5, 2, 2), game(1, 2, 4)], text: '3.00' }
  ])('$name', ({ games, text }) => {
    expect(kdaText(games)).toBe(text);
  });

  it('is absent without matches', () => {
    expect(kdaText([])).toBeNull();
  });

  it.each([
    [1.005, 2, 1.01],
    [0.125, 2, 0.13],
    [44.5, 0, 45],
    [1e-7, 2, 0]
  ])('roundHalfUp(%d, %d) is %d', (x, digits, rounded) => {
    expect(roundHalfUp(x, digits)).toBe(rounded);
  });
});

describe('streak tag', () => {
  it.each([
    { name: 'three losses, all listed', list: matches(false, false, false), tag: '#3+연패' },
    { name: 'five wins of twenty', list: matches(...Array(5).fill(true), ...Array(15).fill(false)), tag: '#5연승' },
    { name: 'twenty wins', list: matches(...Array(20).fill(true)), tag: '#20+연승' },
    { name: 'win, win, loss', list: matches(true, true, false), tag: null },
    { name: 'no matches', list: [], tag: null }
  ])('$name', ({ list, tag }) => {
    expect(streakTag(list)).toBe(tag);
  });
});

describe('playerTags', () => {
  const player = (fields: Record<string, unknown>) =>
    normalizePlayer({ summonerName: 'Faker', champion: 'Ahri', ...fields });

  it.each([
    {
      name: 'streak, one champion and role, in that order',
      fields: { recentMatches: matches(true, true, true) },
      roles: { Faker: 'carry' },
      tags: ['#3+연승', '#원챔', '#캐리후보']
    },
    {
      name: 'one champion needs three matches on the current champion',
      fields: { recentMatches: [...matches(true, false), normalizeMatch({ champion: 'ahri' })] },
      roles: {},
      tags: []
    },
    { name: 'the local player is never a slump', fields: { isLocalPlayer: true }, roles: { Faker: 'slump' }, tags: [] },
    { name: 'the local player may carry', fields: { isLocalPlayer: true }, roles: { Faker: 'carry' }, tags: ['#캐리후보'] },
    { name: 'a slump', fields: {}, roles: { Faker: 'slump' }, tags: ['#슬럼프'] },
    {
      name: 'no tags without a name',
      fields: { summonerName: '', recentMatches: matches(true, true, true) },
      roles: { '': 'carry' },
      tags: []
    }
  ])('$name', ({ fields, roles, tags }) => {
    expect(playerTags(player(fields), roles as Record<string, string>)).toEqual(tags);
  });

  it.each([
    ['#캐리후보', 'carry-tag'],
    ['#슬럼프', 'troll-tag'],
    ['#4연승', 'win-streak'],
    ['#3+연패', 'lose-streak'],
    ['#원챔', 'one-champ-tag']
  ])('%s is styled %s', (tag, kind) => {
    expect(tagKind(tag)).toBe(kind);
  });
});

describe('championIconUrl', () => {
  it('uses the catalogue key once known, the id before', () => {
    expect(championIconUrl('monkeyking', {}, '15.14.1')).toBe(
      'https://ddragon.leagueoflegends.com/cdn/15.14.1/img/champion/monkeyking.png'
    );
    expect(championIconUrl('monkeyking', { monkeyking: 'MonkeyKing' }, '15.20.1')).toBe(
      'https://ddragon.leagueoflegends.com/cdn/15.20.1/img/champion/MonkeyKing.png'
    );
  });
});
