// The match-up panel's arithmetic: team slots, the masks of the win-rate and
// gold bars, gold texts, and the introduction cards.

import type { PlayerStats } from './normalize';

export const lanePositions = ['TOP', 'JUNGLE', 'MID', 'BOTTOM', 'UTILITY'] as const;

export const laneLabels: Record<(typeof lanePositions)[number], string> = {
  TOP: 'TOP',
  JUNGLE: 'JGL',
  MID: 'MID',
  BOTTOM: 'BOT',
  UTILITY: 'SUP'
};

export const introCards: readonly { icon: string; text: string }[] = [
  { icon: '\u{1F3AE}', text: '리그 오브 레전드를 실행해주세요.\n자동으로 연결됩니다.' },
  { icon: '\u{1F5E1}\u{FE0F}', text: '게임 시작 전, AI가 10명 플레이어 전적을\n분석해 음성 브리핑을 제공합니다.' },
  { icon: '\u{1F6E1}\u{FE0F}', text: '상대방이 존야의 모래시계를 구매하면\n바로 음성으로 알려드립니다.' },
  { icon: '\u{1F52E}', text: '상대방이 제어와드를 설치하면\n즉시 감지해 알림을 드립니다.' },
  { icon: '\u{1F409}', text: '드래곤\u00B7바론\u00B7전령 스폰 N분 전\n미리 알림을 받을 수 있습니다.' },
  { icon: '\u{2694}\u{FE0F}', text: '상대 글로벌 궁 챔피언이 6레벨 달성 시\n즉시 알림을 드립니다.' },
  { icon: '\u{1F3F0}', text: '억제기 재생성 시점을\n자동으로 알려드립니다.' },
  { icon: '\u{1F3C3}', text: '상대방 사망 후 라인 복귀 예상 시간을\n예측해 미리 알려드립니다.' },
  { icon: '\u{2699}\u{FE0F}', text: '좌측 하단 설정 버튼에서\n알림 종류\u00B7대상\u00B7시점을 세세하게 조절하세요.' }
];

export interface LaneRow {
  position: (typeof lanePositions)[number];
  label: string;
  mine: PlayerStats | null;
  theirs: PlayerStats | null;
}

// The user's team on the left whichever side of the map it plays on; each
// slot holds the first player of that team and position.
export function laneRows(players: readonly PlayerStats[]): LaneRow[] {
  const myTeam = players.find((p) => p.isLocalPlayer)?.team ?? 'ORDER';
  const enemyTeam = myTeam === 'ORDER' ? 'CHAOS' : 'ORDER';
  const slot = (team: string, position: string) =>
    players.find((p) => p.team === team && p.position === position) ?? null;
  return lanePositions.map((position) => ({
    position,
    label: laneLabels[position],
    mine: slot(myTeam, position),
    theirs: slot(enemyTeam, position)
  }));
}

// Percent as plain decimal text, without binary noise (54.125, not 54.12500000001).
function percent(n: number): string {
  return `${Math.round(n * 1e4) / 1e4}%`;
}

// A fill that is solid up to 7.5 points before `end` and fades out by `end`.
export function maskGradient(direction: 'to right' | 'to left', end: number): string {
  return (
    `linear-gradient(${direction}, white, white ${percent(Math.max(0, end - 7.5))}, ` +
    `rgba(255,255,255,0.7) ${percent(end - 4.5)}, rgba(255,255,255,0.25) ${percent(end - 1.875)}, ` +
    `transparent ${percent(end)})`
  );
}

// Both fills reach 6 points past the split point `p` and overlap there.
export function winRateMasks(p: number): { blue: string; red: string } {
  return { blue: maskGradient('to right', p + 6), red: maskGradient('to left', 100 - p + 6) };
}

// The split point of the gold bar: 50 at equal gold, 20..80 at a lead of 10,000 or more.
export function goldBarPosition(mine: number, theirs: number): number {
  const lead = Math.min(10000, Math.max(-10000, mine - theirs));
  return 50 + (lead / 10000) * 30;
}

export function formatGold(n: number): string {
  return `${n < 0 ? '-' : ''}${Math.abs(n).toLocaleString('ko-KR')}$`;
}

// The lead pieces of the gold bar's labels: shown beyond 500 gold either way.
export function goldLeads(mine: number, theirs: number): { left: string | null; right: string | null } {
  const d = mine - theirs;
  return { left: d > 500 ? `+${formatGold(d)}` : null, right: d < -500 ? formatGold(d) : null };
}
