import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import TtsTab from './components/settings/TtsTab.svelte';
import { pageContext } from './context';
import type { Settings } from './settings';
import { FakeBridge } from './testing/fake-bridge';
import { defaultSettings } from './testing/settings';
import { previewArgs, speedRange } from './tts';

describe('speed slider range', () => {
  it.each([
    { provider: 'elevenlabs', range: { min: 0.7, max: 1.2 } },
    { provider: 'humelo', range: { min: 0.5, max: 2 } },
    { provider: 'other', range: { min: 0.5, max: 2 } }
  ])('$provider', ({ provider, range }) => expect(speedRange(provider)).toEqual(range));
});

describe('preview arguments', () => {
  it.each([
    { provider: 'elevenlabs', voice: '1W00IGEmNmwmsDeYy7ag' },
    { provider: 'humelo', voice: '핑크캣' }
  ])('$provider speaks with $voice, tone and volume sent either way', ({ provider, voice }) => {
    const s = { ...defaultSettings(), ttsProvider: provider, humeloEmotion: 'calm', ttsVolume: 0.4, ttsPitch: -2 };
    expect(previewArgs(s)).toEqual({ provider, voice, emotion: 'calm', speed: 1, pitch: -2, volume: 0.4 });
  });
});

// The tab itself, mounted on the dialog's reactive copy.
function mounted(changes: Partial<Settings>, bridge = new FakeBridge({ preview_tts: null })) {
  const settings = $state<Settings>({ ...defaultSettings(), ...changes });
  const onStatus = vi.fn();
  const target = document.createElement('div');
  const tab = mount(TtsTab, { target, props: { settings, onStatus }, context: pageContext(bridge) });
  flushSync();
  const find = <T extends Element>(selector: string) => target.querySelector<T>(selector)!;
  const choose = (selector: string, value: string) => {
    find<HTMLSelectElement>(selector).value = value;
    find(selector).dispatchEvent(new Event('change'));
    flushSync();
  };
  return { settings, onStatus, bridge, tab, target, find, choose };
}
const labels = (target: Element) => [...target.querySelectorAll('.field-label')].map((l) => l.textContent);

describe('speech tab', () => {
  let tab: ReturnType<typeof mount> | undefined;
  afterEach(() => {
    if (tab) unmount(tab);
    tab = undefined;
  });

  it('changing the service changes the range, never the stored speed', () => {
    const t = mounted({ ttsProvider: 'humelo', ttsSpeed: 1.8 });
    tab = t.tab;
    expect(labels(t.target)).toEqual(['TTS 서비스', '음성', '음성 톤', '재생 속도 (1.80x)', '볼륨 (100%)']);
    expect([t.find<HTMLInputElement>('#tts-speed').min, t.find<HTMLInputElement>('#tts-speed').max]).toEqual(['0.5', '2']);

    t.choose('#tts-provider', 'elevenlabs');
    expect(t.settings.ttsProvider).toBe('elevenlabs');
    expect(labels(t.target)).toEqual(['TTS 서비스', '음성', '재생 속도 (1.80x)']);
    const slider = t.find<HTMLInputElement>('#tts-speed');
    expect([slider.min, slider.max, slider.value]).toEqual(['0.7', '1.2', '1.2']);
    expect(t.settings.ttsSpeed).toBe(1.8);

    slider.value = '0.9';
    slider.dispatchEvent(new Event('input'));
    flushSync();
    expect(t.settings.ttsSpeed).toBe(0.9);
    expect(labels(t.target)[2]).toBe('재생 속도 (0.90x)');
  });

  it('own keys keep a stored ElevenLabs choice, shown as the server-only option', () => {
    const t = mounted({ aiBackendMode: 'direct_key', ttsProvider: 'elevenlabs' });
    tab = t.tab;
    const option = t.find<HTMLOptionElement>('#tts-provider option[value="elevenlabs"]');
    expect([option.disabled, option.textContent, option.selected]).toEqual([true, 'ElevenLabs (서버 모드 전용)', true]);
    expect(t.settings.ttsProvider).toBe('elevenlabs');
  });

  it('a voice not in the lists selects nothing and stays', () => {
    const t = mounted({ ttsProvider: 'humelo', humeloVoice: '없는목소리' });
    tab = t.tab;
    expect(t.find<HTMLSelectElement>('#tts-voice').selectedIndex).toBe(-1);
    expect(t.settings.humeloVoice).toBe('없는목소리');
    expect([...t.target.querySelectorAll('#tts-voice optgroup')].map((g) => [g.getAttribute('label'), g.children.length])).toEqual([
      ['여성', 15],
      ['남성', 12]
    ]);
  });

  it('a preview runs once at a time and reports a refusal', async () => {
    let refuse = (_: Error) => {};
    const bridge = new FakeBridge({ preview_tts: () => new Promise((r) => (refuse = r)) });
    const t = mounted({ ttsProvider: 'humelo', humeloVoice: '우영', ttsSpeed: 1.25 }, bridge);
    tab = t.tab;
    const button = t.find<HTMLButtonElement>('.btn-preview');
    button.click();
    flushSync();
    button.click();
    expect(button.disabled).toBe(true);
    expect(bridge.commands()).toEqual([
      ['preview_tts', { provider: 'humelo', voice: '우영', emotion: 'neutral', speed: 1.25, pitch: 0, volume: 1 }]
    ]);
    refuse(new Error('Humelo API 키가 없습니다'));
    await vi.waitFor(() => expect(t.onStatus).toHaveBeenCalledWith('미리듣기 오류: Humelo API 키가 없습니다', 3000, true));
    flushSync();
    expect(button.disabled).toBe(false);
    expect(button.textContent?.trim()).toBe('🔊 미리듣기');
  });
});
