// The page root's state and behaviour: the start sequence, the seventeen
// event listeners, the speech queue, the briefing buttons and the update
// banner's actions. App.svelte only lays it out.

import { get } from 'svelte/store';
import { messageOf, nativeBridge, type Bridge, type Unlisten } from './bridge';
import type { EventName } from './names';
import { normalizePlayer } from './normalize';
import type { Settings } from './settings';
import { SpeechQueue, browserSpeechEnv, type SpeechChunk, type SpeechEnv } from './speech';
import {
  briefingState,
  briefingText,
  players,
  pushLog,
  summonerInfo,
  winRate,
  type WinRate
} from './stores';


export interface UpdateInfo {
  latest?: unknown;
  downloadUrl?: unknown;
  sha256?: unknown;
  releaseNotes?: unknown;
  forceUpdate?: unknown;
}

// Native text as shown on the page: absent or null gives nothing.
export function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;
}

export class Root {
  settingsLoaded = $state(false);
  authenticated = $state(false);
  settings = $state.raw<Settings | null>(null);
  update = $state.raw<UpdateInfo | null>(null);
  progress = $state<number | null>(null);
  updateError = $state('');
  replayLoading = $state(false);
  settingsOpen = $state(false);

  readonly speech: SpeechQueue;
  private unlisteners: Unlisten[] = [];
  private destroyed = false;

  constructor(
    private readonly bridge: Bridge = nativeBridge(),
    speechEnv: SpeechEnv = browserSpeechEnv
  ) {
    this.speech = new SpeechQueue(
      {
        state: () => get(briefingState),
        setState: (s) => briefingState.set(s),
        started: () => (this.replayLoading = false)
      },
      speechEnv
    );
  }

  get showGate(): boolean {
    return this.settingsLoaded && !this.authenticated && this.settings?.aiBackendMode !== 'direct_key';
  }

  // Every request goes out at once and the native side takes them in order,
  // so the listeners are registered in table order without a round trip each.
  async start(): Promise<void> {
    const auth = this.bridge.invoke('auth_status');
    const settings = this.bridge.invoke<Settings>('load_settings');
    try {
      this.authenticated = (await auth) === true;
    } catch (e) {
      console.error('[App] auth_status 실패:', e);
    }
    try {
      this.settings = await settings;
    } catch {
      // The settings stay unread; the gate then shows unless logged in.
    }
    this.settingsLoaded = true;
    const unlisteners = await Promise.all(
      this.listeners().map(([event, handle]) =>
        this.bridge.listen<unknown>(event, (e) => handle(e.payload)).catch((e) => {
          console.error(`[App] listen ${event} 실패:`, e);
          return null;
        })
      )
    );
    for (const unlisten of unlisteners) {
      if (!unlisten) continue;
      if (this.destroyed) void unlisten();
      else this.unlisteners.push(unlisten);
    }
    if (this.destroyed) return;
    pushLog('바노롤 시작. 리그 클라이언트 대기 중...');
    // "lcu-connected" sent before the listener existed is lost: ask once.
    try {
      if ((await this.bridge.invoke('lcu_status')) === true && get(briefingState) === 'IDLE')
        briefingState.set('LCU_CONNECTED');
    } catch (e) {
      console.error('[App] lcu_status 실패:', e);
    }
  }

  destroy(): void {
    this.destroyed = true;
    this.speech.halt();
    const unlisteners = this.unlisteners;
    this.unlisteners = [];
    for (const unlisten of unlisteners) void unlisten().catch(() => {});
  }

  // The reactions, in registration order; state first, then the log line.
  private listeners(): [EventName, (payload: unknown) => void][] {
    return [
      ['settings-updated', () => void this.reloadSettings()],
      [
        'lcu-connected',
        () => {
          briefingState.set('LCU_CONNECTED');
          pushLog('리그 클라이언트에 연결되었습니다.');
        }
      ],
      [
        'lcu-disconnected',
        () => {
          briefingState.set('IDLE');
          summonerInfo.set(null);
          pushLog('리그 클라이언트 연결이 끊어졌습니다.');
        }
      ],
      [
        'lcu-game-start',
        () => {
          briefingState.set('COLLECTING');
          pushLog('게임 시작 감지. 브리핑을 준비합니다...');
        }
      ],
      [
        'lcu-game-end',
        () => {
          briefingState.set('LCU_CONNECTED');
          players.set([]);
          winRate.set(null);
          briefingText.set('');
          pushLog('게임이 종료되었습니다.');
        }
      ],
      ['lcu-champ-select', () => pushLog('챔피언 선택 단계 진입.')],
      [
        'lcu-summoner-info',
        (p) => {
          const gameName = field(p, 'gameName');
          summonerInfo.set({
            displayName: text(field(p, 'displayName') ?? gameName ?? '알 수 없음'),
            gameName,
            tagLine: field(p, 'tagLine')
          });
        }
      ],
      [
        'briefing-state',
        (p) => {
          const state = text(field(p, 'state'));
          briefingState.set(state);
          if (state === 'ERROR' || state === 'LCU_CONNECTED' || state === 'IDLE') this.replayLoading = false;
        }
      ],
      [
        'briefing-ready',
        (p) => {
          briefingText.set(text(field(p, 'text')));
          pushLog('브리핑 완료.');
        }
      ],
      [
        'players-collected',
        (p) => {
          const list = field(p, 'players');
          players.set(Array.isArray(list) ? list.map(normalizePlayer) : []);
        }
      ],
      ['win-rate', (p) => winRate.set((p ?? null) as WinRate | null)],
      ['game-alert', (p) => pushLog(`⚠ ${text(field(p, 'message'))}`, 'warning')],
      ['log-message', (p) => pushLog(text(field(p, 'message')))],
      [
        'error-occurred',
        (p) => {
          briefingState.set('ERROR');
          pushLog(`✕ 오류: ${text(field(p, 'message'))}`, 'error');
        }
      ],
      ['tts-audio-chunk', (p) => this.speech.push((p ?? {}) as SpeechChunk)],
      ['update-available', (p) => (this.update = (p ?? null) as UpdateInfo | null)],
      ['update-download-progress', (p) => (this.progress = typeof p === 'number' ? p : this.progress)]
    ];
  }

  private async reloadSettings(): Promise<void> {
    try {
      this.settings = await this.bridge.invoke<Settings>('load_settings');
    } catch {
      // The previous copy stays.
    }
  }

  async testBriefing(): Promise<void> {
    try {
      await this.bridge.invoke('run_test_briefing');
    } catch (e) {
      pushLog(`테스트 브리핑 오류: ${messageOf(e)}`, 'error');
    }
  }

  async replay(): Promise<void> {
    const briefing = get(briefingText);
    if (briefing === '') return;
    this.replayLoading = true;
    try {
      await this.bridge.invoke('replay_briefing', { text: briefing });
    } catch (e) {
      this.replayLoading = false;
      pushLog(`재재생 오류: ${messageOf(e)}`, 'error');
    }
  }

  // Logged out from the settings dialog: it closes and the gate may show again.
  loggedOut(): void {
    this.authenticated = false;
    this.settingsOpen = false;
  }

  stopSpeech(): void {
    this.speech.stop();
  }

  async applyUpdate(): Promise<void> {
    const update = this.update;
    if (!update) return;
    this.progress = 0;
    this.updateError = '';
    try {
      await this.bridge.invoke('download_and_apply_update', {
        downloadUrl: update.downloadUrl,
        sha256: update.sha256 ?? null
      });
    } catch (e) {
      this.updateError = messageOf(e);
      this.progress = null;
    }
  }

  dismissUpdate(): void {
    this.update = null;
    this.progress = null;
    this.updateError = '';
  }
}
