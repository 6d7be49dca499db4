// The speech tab's choices: the two services' voices and tones, the speed
// slider's range, and what a sample plays with.

import type { Settings } from './settings';

export const elevenlabsVoices: readonly { label: string; id: string }[] = [
  { label: 'Krys', id: '1W00IGEmNmwmsDeYy7ag' },
  { label: '유니', id: 'n2fbxG88jqAoaVPUy3IG' },
  { label: 'Eunha', id: 'cBOtnpVZNlQ5VJygXGB8' },
  { label: 'Deokpal', id: 'wzMVIc8FAFmgMxFpN0uM' }
];

export const humeloVoiceGroups: readonly { label: string; voices: readonly string[] }[] = [
  {
    label: '여성',
    voices: ['시아', '자몽', '주은', '효은', '미현', '일화', '향기', '선주', '송작가', '연수', '핑크캣', '수민', '헤이제이', '다인', '혜진']
  },
  { label: '남성', voices: ['우영', '희웅', '미성', '선우', '기림', '무성', '우람', '준영', '수주', '박기자', '강철', '찬희'] }
];

export const humeloTones: readonly { label: string; value: string }[] = [
  { label: '중립', value: 'neutral' },
  { label: '밝게', value: 'happy' },
  { label: '슬프게', value: 'sad' },
  { label: '화나게', value: 'angry' },
  { label: '차분하게', value: 'calm' }
];

// The slider's bounds only: a stored speed outside them is kept until the
// slider is moved.
export function speedRange(provider: string): { min: number; max: number } {
  return provider === 'elevenlabs' ? { min: 0.7, max: 1.2 } : { min: 0.5, max: 2 };
}

export const speedLabel = (speed: number) => `재생 속도 (${Number(speed).toFixed(2)}x)`;
export const volumeLabel = (volume: number) => `볼륨 (${Math.round(Number(volume) * 100)}%)`;

// The copy's values, saved or not; the volume goes with either service.
export function previewArgs(s: Settings): Record<string, unknown> {
  return {
    provider: s.ttsProvider,
    voice: s.ttsProvider === 'elevenlabs' ? s.elevenlabsVoiceId : s.humeloVoice,
    emotion: s.humeloEmotion,
    speed: s.ttsSpeed,
    pitch: s.ttsPitch,
    volume: s.ttsVolume
  };
}
