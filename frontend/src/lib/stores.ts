// The page-wide stores: what the native side's events tell about the League
// client, the game and the briefing. Components subscribe; the event wiring
// (session.ts) and the speech queue write.

import { writable } from 'svelte/store';
import type { PlayerStats } from './normalize';

export type LogLevel = 'info' | 'warning' | 'error';

export interface LogLine {
  text: string;
  level: LogLevel;
}

export interface SummonerInfo {
  displayName: string;
  gameName: unknown;
  tagLine: unknown;
}

export interface WinRate {
  myPct?: number;
  enemyPct?: number;
  uncertain?: boolean;
}

// "IDLE" and "PLAYING" are the page's own; the native side sends the others,
// and any other text it sends is kept as it comes.
export const briefingState = writable<string>('IDLE');
export const logMessages = writable<LogLine[]>([]);
export const players = writable<PlayerStats[]>([]);
export const summonerInfo = writable<SummonerInfo | null>(null);
export const winRate = writable<WinRate | null>(null);
export const briefingText = writable<string>('');

// The log keeps the most recent lines only, so a long run does not grow the page.
export const LOG_CAP = 300;

export function appendLog(lines: readonly LogLine[], line: LogLine, cap = LOG_CAP): LogLine[] {
  const next = [...lines, line];
  return next.length > cap ? next.slice(next.length - cap) : next;
}

// The only writer of `logMessages`.
export function pushLog(text: string, level: LogLevel = 'info'): void {
  logMessages.update((lines) => appendLog(lines, { text, level }));
}

// Back to the state of a freshly loaded page (tests).
export function resetStores(): void {
  briefingState.set('IDLE');
  logMessages.set([]);
  players.set([]);
  summonerInfo.set(null);
  winRate.set(null);
  briefingText.set('');
}
