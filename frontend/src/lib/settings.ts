// The settings record as the native side answers it, and the settings
// dialog's rules that need no component: the tabs, the prompt modes, the
// checks before a save and which service keys a save writes.

export interface ItemAlertRule {
  itemId: number;
  itemName: string;
  scope: string;
  enabled: boolean;
}

export type PromptMode = 'mode1' | 'mode2' | 'mode4';

// The 35 keys in the order the native side writes them. Values are shown and
// sent back as they come; a number box left empty holds null until saved.
export interface Settings {
  aiBackendMode: string;
  backendBaseUrl: string;
  modes: Record<PromptMode, boolean>;
  ttsProvider: string;
  humeloVoice: string;
  humeloEmotion: string;
  elevenlabsVoiceId: string;
  ttsSpeed: number;
  ttsPitch: number;
  ttsVolume: number;
  gameCount: number;
  briefingMaxWords: number;
  briefingLanguage: string;
  customInstructions: string;
  region: string;
  prompts?: Partial<Record<string, string>> | null;
  itemAlertRules: ItemAlertRule[];
  alertControlWard: boolean;
  alertControlWardScope: string;
  alertObjectiveTimer: boolean;
  objectiveTimerWarnMinutes: number | null;
  alertInhibitorTimer: boolean;
  inhibitorTimerWarnSeconds: number | null;
  alertHealCounter: boolean;
  healCounterThreshold: number | null;
  alertLaneGap: boolean;
  levelGapThreshold: number | null;
  csGapThreshold: number | null;
  alertGlobalUlt: boolean;
  alertRoaming: boolean;
  alertRoamingScope: string;
  globalUltChampions?: Record<string, boolean> | null;
  settingsVersion: number;
  debugMode: boolean;
  debugCsWatchScope: string;
}

export const tabLabels = ['API 키', '브리핑', '인게임 알림', 'TTS', '프롬프트', '디버그'] as const;
export const ALERTS_TAB = 2;
export const PROMPT_TAB = 4;

// Their order decides which blank prompt is reported first.
export const promptModes: readonly { key: PromptMode; label: string }[] = [
  { key: 'mode1', label: '매치 전체 브리핑 모드' },
  { key: 'mode2', label: '라인 코칭 모드' },
  { key: 'mode4', label: '바텀 구도 브리핑 모드' }
];

// What the prompt tab's help box lists: each placeholder and what fills it.
export const promptPlaceholders: readonly [string, string][] = [
  ['{player_data}', '수집된 10명 플레이어 전적 데이터 (자동 입력)'],
  ['{my_position}', '내 포지션 (자동 감지)'],
  ['{my_champion}', '내가 선택한 챔피언 (자동 감지)'],
  ['{ally_adc}', '아군 원딜 챔피언 (자동 감지)'],
  ['{ally_support}', '아군 서포터 챔피언 (자동 감지)'],
  ['{enemy_adc}', '상대 원딜 챔피언 (자동 감지)'],
  ['{enemy_support}', '상대 서포터 챔피언 (자동 감지)'],
  ['{custom_instructions}', '사용자 추가 지시사항 (자동 입력)'],
  ['{max_words}', '브리핑 길이 설정값 (자동 입력)']
];

export const promptLabel = (mode: string) => promptModes.find((m) => m.key === mode)?.label ?? mode;

// The champions whose ultimate reaches the whole map, in the grid's order.
export const globalUltChampionList: readonly { id: string; kr: string }[] = [
  { id: 'TwistedFate', kr: '트위스티드 페이트' },
  { id: 'Shen', kr: '쉔' },
  { id: 'Pantheon', kr: '판테온' },
  { id: 'Nocturne', kr: '녹턴' },
  { id: 'Karthus', kr: '카서스' },
  { id: 'Galio', kr: '갈리오' },
  { id: 'Ezreal', kr: '이즈리얼' },
  { id: 'AurelionSol', kr: '아우렐리온 솔' },
  { id: 'Gangplank', kr: '갱플랭크' },
  { id: 'Vex', kr: '벡스' }
];

// A missing map watches all ten; an empty one stays empty (all watched too).
export function withGlobalUltChampions(settings: Settings): void {
  if (settings.globalUltChampions === undefined || settings.globalUltChampions === null)
    settings.globalUltChampions = Object.fromEntries(globalUltChampionList.map((c) => [c.id, true]));
}

// A box is checked unless its champion is switched off explicitly.
export const watchesChampion = (map: Settings['globalUltChampions'], id: string) => map?.[id] !== false;

// A new map with one champion set either way; other ids are not added.
export function setChampion(map: Settings['globalUltChampions'], id: string, on: boolean): Record<string, boolean> {
  return { ...(map ?? {}), [id]: on };
}

// The first mode whose template is missing or blank, in the modes' order.
export function blankPromptMode(settings: Settings): PromptMode | null {
  const prompts = settings.prompts ?? {};
  return promptModes.find((m) => (prompts[m.key] ?? '').trim() === '')?.key ?? null;
}

export const blankPromptMessage = (mode: PromptMode) =>
  `${promptLabel(mode)} 프롬프트는 비워둘 수 없습니다. 기본값으로 초기화하거나 내용을 입력하세요.`;

type NumberKey =
  | 'objectiveTimerWarnMinutes'
  | 'inhibitorTimerWarnSeconds'
  | 'healCounterThreshold'
  | 'levelGapThreshold'
  | 'csGapThreshold';

// The alerts tab's number boxes, named as the tab shows them: switch, then box.
export const numberFields: readonly { key: NumberKey; name: string }[] = [
  { key: 'objectiveTimerWarnMinutes', name: "'드래곤/바론/전령 스폰 알림'의 알림 시점" },
  { key: 'inhibitorTimerWarnSeconds', name: "'억제기 재생성 알림'의 알림 시점" },
  { key: 'healCounterThreshold', name: "'치감 아이템 추천 알림'의 회복 아이템" },
  { key: 'levelGapThreshold', name: "'라인별 전황 격차 알림'의 레벨 차이" },
  { key: 'csGapThreshold', name: "'라인별 전황 격차 알림'의 CS 차이" }
];

// The settings file holds these as whole numbers from 0 to 2^32 - 1. Out of
// the boxes' ranges is fine (they only guide the spin buttons); an emptied
// box, a fraction or a negative number is refused here, in words, rather
// than by the native reader's own text.
export function numberFieldProblem(settings: Settings): string | null {
  for (const { key, name } of numberFields) {
    const v: unknown = settings[key];
    if (v === null || v === undefined || (typeof v === 'number' && Number.isNaN(v)))
      return `${name} 값을 입력하세요.`;
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 0xffffffff)
      return `${name} 값은 0 이상의 정수로 입력하세요.`;
  }
  return null;
}

export interface ApiKeys {
  anthropic: string;
  riot: string;
  humelo: string;
}

// The credential-store entry of each key, in load and save order.
export const keyAccounts: readonly { field: keyof ApiKeys; account: string }[] = [
  { field: 'anthropic', account: 'anthropic_key' },
  { field: 'riot', account: 'riot_key' },
  { field: 'humelo', account: 'humelo_key' }
];

export type KeyWrite = { account: string; value: string } | { account: string; delete: true };

// Only what the user changed: a key whose trimmed text differs from what was
// loaded is set (trimmed), or deleted when emptied. A keyring that could not
// be read answers "" for every key, so writing untouched fields back would
// wipe the stored keys.
export function keyWrites(loaded: ApiKeys, current: ApiKeys): KeyWrite[] {
  const writes: KeyWrite[] = [];
  for (const { field, account } of keyAccounts) {
    const value = current[field].trim();
    if (value === loaded[field].trim()) continue;
    writes.push(value === '' ? { account, delete: true } : { account, value });
  }
  return writes;
}

export const CHECKING_CREDITS = '확인 중...';
export const CREDITS_FAILED = '크레딧 확인 실패 (서버 연결 확인 필요)';

// Counts and prices are grouped the Korean way ("1,200") whatever the
// system's locale: under C.UTF-8 the web view's default groups nothing.
export function formatCount(n: number): string {
  return n.toLocaleString('ko-KR');
}

// One credit is one game.
export function creditText(balance: unknown): string {
  const n = typeof balance === 'number' ? formatCount(balance) : String(balance);
  return `${n} 크레딧 (게임 ${n}판 가능)`;
}
