// The default settings record as the native side answers it (keys in its
// order), with short stand-ins for the three prompt templates.
import type { Settings } from '../settings';

export const defaultPrompts = {
  mode1: '매치 전체 기본 프롬프트 {player_data}',
  mode2: '라인 코칭 기본 프롬프트 {my_position}',
  mode4: '바텀 구도 기본 프롬프트 {ally_adc}'
};

export function defaultSettings(): Settings {
  return {
    aiBackendMode: 'server',
    backendBaseUrl: 'https://api.varnolol.example',
    modes: { mode1: true, mode2: false, mode4: false },
    ttsProvider: 'elevenlabs',
    humeloVoice: '핑크캣',
    humeloEmotion: 'neutral',
    elevenlabsVoiceId: '1W00IGEmNmwmsDeYy7ag',
    ttsSpeed: 1.0,
    ttsPitch: 0,
    ttsVolume: 1.0,
    gameCount: 5,
    briefingMaxWords: 150,
    briefingLanguage: '한국어',
    customInstructions: '',
    region: 'kr',
    prompts: { ...defaultPrompts },
    itemAlertRules: [
      { itemId: 3157, itemName: '존야의 모래시계', scope: 'team', enabled: true },
      { itemId: 2420, itemName: '팔목 보호대', scope: 'team', enabled: true }
    ],
    alertControlWard: true,
    alertControlWardScope: 'laner',
    alertObjectiveTimer: true,
    objectiveTimerWarnMinutes: 2,
    alertInhibitorTimer: true,
    inhibitorTimerWarnSeconds: 30,
    alertHealCounter: true,
    healCounterThreshold: 2,
    alertLaneGap: true,
    levelGapThreshold: 2,
    csGapThreshold: 30,
    alertGlobalUlt: true,
    alertRoaming: true,
    alertRoamingScope: 'utility',
    globalUltChampions: {},
    settingsVersion: 7,
    debugMode: false,
    debugCsWatchScope: 'team'
  };
}
