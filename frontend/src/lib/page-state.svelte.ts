// The page-wide state: what the native side's events tell about the League
// client, the game and the briefing. The root owns one and puts it into the
// context; components read it, the root's listeners and the speech queue write.

import type { EventPayload } from './events';
import type { PlayerStats } from './normalize';

export type LogLevel = 'info' | 'warning' | 'error';

export interface LogLine {
  text: string;
  level: LogLevel;
}

export interface SummonerInfo {
  displayName: string;
  gameName: string | null | undefined;
  tagLine: string | null | undefined;
}

// The last "win-rate" payload as received.
export type WinRate = Partial<EventPayload<'win-rate'>>;

// The log keeps the most recent lines only, so a long run does not grow the page.
export const LOG_CAP = 300;

export function appendLog(lines: readonly LogLine[], line: LogLine, cap = LOG_CAP): LogLine[] {
  const next = [...lines, line];
  return next.length > cap ? next.slice(next.length - cap) : next;
}

export class PageState {
  // "IDLE" and "PLAYING" are the page's own; the native side sends the others,
  // and any other text it sends is kept as it comes.
  briefingState = $state('IDLE');
  // Written by `pushLog` only.
  logMessages = $state.raw<LogLine[]>([]);
  players = $state.raw<PlayerStats[]>([]);
  summonerInfo = $state.raw<SummonerInfo | null>(null);
  winRate = $state.raw<WinRate | null>(null);
  briefingText = $state('');

  pushLog(text: string, level: LogLevel = 'info'): void {
    this.logMessages = appendLog(this.logMessages, { text, level });
  }
}
