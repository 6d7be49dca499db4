import { describe, expect, it } from 'vitest';
import { normalizePlayer } from './normalize';

const defaults = {
  summonerName: '',
  tagLine: '',
  puuid: '',
  tier: 'UNRANKED',
  rank: '',
  lp: 0,
  wins: 0,
  losses: 0,
  recentMatches: [],
  champion: '',
  team: '',
  position: '',
  isLocalPlayer: false,
  masteryLevel: 0,
  masteryPoints: 0,
  topMasteryChampions: [],
  spell1Name: '',
  spell2Name: '',
  keystoneId: 0,
  keystoneName: ''
};

describe('normalizePlayer', () => {
  it.each([
    { name: 'null', raw: null },
    { name: 'an empty object', raw: {} },
    { name: 'a number', raw: 7 }
  ])('fills every key for $name', ({ raw }) => {
    const player = normalizePlayer(raw);
    expect(player).toEqual(defaults);
    expect(Object.keys(player)).toEqual(Object.keys(defaults));
  });

  it('reads snake_case keys, camelCase first, and drops extra keys', () => {
    const player = normalizePlayer({
      summoner_name: 'snake',
      summonerName: null,
      is_local_player: true,
      isLocalPlayer: null,
      tier: 'GOLD',
      keystone_id: 8112,
      top_mastery_champions: ['Ahri'],
      matchNote: 'dropped',
      recent_matches: [{ game_duration: 1800, first_blood: true, kills: 3 }, null]
    });
    expect(player).toMatchObject({
      summonerName: 'snake',
      isLocalPlayer: true,
      tier: 'GOLD',
      keystoneId: 8112,
      topMasteryChampions: ['Ahri']
    });
    expect(player).not.toHaveProperty('matchNote');
    expect(player.recentMatches[0]).toMatchObject({ gameDuration: 1800, firstBlood: true, kills: 3, win: false });
    expect(Object.keys(player.recentMatches[0])).toHaveLength(14);
    expect(player.recentMatches[1].champion).toBe('');
  });

  it('keeps an empty camelCase text over the snake_case one', () => {
    expect(normalizePlayer({ summonerName: '', summoner_name: 'other' }).summonerName).toBe('');
  });
});
