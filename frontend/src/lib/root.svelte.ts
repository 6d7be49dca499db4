// The page root's state and behaviour: the page-wide state, the start
// sequence, the seventeen event listeners, the speech queue, the briefing
// buttons and the update banner's actions. App.svelte only lays it out.

import { messageOf, type Bridge, type Unlisten } from './bridge';
import type { EventPayload, Received } from './events';
import { events, type EventName } from './names';
import { normalizePlayer } from './normalize';
import { PageState } from './page-state.svelte';
import type { Settings } from './settings';
import { SpeechQueue, browserSpeechEnv, type SpeechEnv } from './speech';

export type UpdateInfo = Partial<EventPayload<'update-available'>>;

// Native text as shown on the page: absent or null gives nothing.
export function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

type Listeners = { [E in EventName]: (payload: Received<E>) => void };

export class Root {
  settingsLoaded = $state(false);
  authenticated = $state(false);
  // Whether `authenticated` is known: the answer to "auth_status" has come, or
  // a log-in or log-out since. The keyring may take long to answer (a locked
  // one asks for its password); nothing else waits for it.
  authKnown = $state(false);
  settings = $state.raw<Settings | null>(null);
  update = $state.raw<UpdateInfo | null>(null);
  progress = $state<number | null>(null);
  updateError = $state('');
  replayLoading = $state(false);
  settingsOpen = $state(false);

  readonly page = new PageState();
  readonly speech: SpeechQueue;
  private unlisteners: Unlisten[] = [];
  private destroyed = false;

  constructor(
    private readonly bridge: Bridge,
    speechEnv: SpeechEnv = browserSpeechEnv
  ) {
    this.speech = new SpeechQueue(
      {
        state: () => this.page.briefingState,
        setState: (s) => (this.page.briefingState = s),
        started: () => (this.replayLoading = false)
      },
      speechEnv
    );
  }

  get showGate(): boolean {
    return (
      this.settingsLoaded &&
      this.authKnown &&
      !this.authenticated &&
      this.settings?.aiBackendMode !== 'direct_key'
    );
  }

  // Every request goes out at once and the native side takes them in order,
  // so the listeners are registered in the order of `events` without a round
  // trip each. The login's answer is awaited on its own: the rest of the
  // start does not wait for the keyring.
  async start(): Promise<void> {
    const login = this.learnLogin(this.bridge.invoke('auth_status'));
    const settings = this.bridge.invoke<Settings>('load_settings');
    try {
      this.settings = await settings;
    } catch {
      // The settings stay unread; the gate then shows unless logged in.
    }
    this.settingsLoaded = true;
    const listeners = this.listeners();
    const unlisteners = await Promise.all(
      events.map((event) => {
        // The reaction to this event, which takes this event's payload.
        const react = listeners[event] as (payload: unknown) => void;
        return this.bridge.listen(event, (e) => react(e.payload)).catch((e) => {
          console.error(`[App] listen ${event} 실패:`, e);
          return null;
        });
      })
    );
    for (const unlisten of unlisteners) {
      if (!unlisten) continue;
      if (this.destroyed) void unlisten();
      else this.unlisteners.push(unlisten);
    }
    if (this.destroyed) return;
    this.page.pushLog('바노롤 시작. 리그 클라이언트 대기 중...');
    // "lcu-connected" sent before the listener existed is lost: ask once.
    try {
      if ((await this.bridge.invoke('lcu_status')) === true && this.page.briefingState === 'IDLE')
        this.page.briefingState = 'LCU_CONNECTED';
    } catch (e) {
      console.error('[App] lcu_status 실패:', e);
    }
    await login;
  }

  // The answer to "auth_status", unless a log-in or log-out came first.
  private async learnLogin(auth: Promise<unknown>): Promise<void> {
    let answer = false;
    try {
      answer = (await auth) === true;
    } catch (e) {
      console.error('[App] auth_status 실패:', e);
    }
    if (this.authKnown) return;
    this.authenticated = answer;
    this.authKnown = true;
  }

  loggedIn(): void {
    this.authenticated = true;
    this.authKnown = true;
  }

  destroy(): void {
    this.destroyed = true;
    this.speech.halt();
    const unlisteners = this.unlisteners;
    this.unlisteners = [];
    for (const unlisten of unlisteners) void unlisten().catch(() => {});
  }

  // The reactions, one per event; state first, then the log line.
  private listeners(): Listeners {
    const page = this.page;
    return {
      'settings-updated': () => void this.reloadSettings(),
      'lcu-connected': () => {
        page.briefingState = 'LCU_CONNECTED';
        page.pushLog('리그 클라이언트에 연결되었습니다.');
      },
      'lcu-disconnected': () => {
        page.briefingState = 'IDLE';
        page.summonerInfo = null;
        page.pushLog('리그 클라이언트 연결이 끊어졌습니다.');
      },
      'lcu-game-start': () => {
        page.briefingState = 'COLLECTING';
        page.pushLog('게임 시작 감지. 브리핑을 준비합니다...');
      },
      'lcu-game-end': () => {
        page.briefingState = 'LCU_CONNECTED';
        page.players = [];
        page.winRate = null;
        page.briefingText = '';
        page.pushLog('게임이 종료되었습니다.');
      },
      'lcu-champ-select': () => page.pushLog('챔피언 선택 단계 진입.'),
      'lcu-summoner-info': (p) => {
        page.summonerInfo = {
          displayName: text(p?.displayName ?? p?.gameName ?? '알 수 없음'),
          gameName: p?.gameName,
          tagLine: p?.tagLine
        };
      },
      'briefing-state': (p) => {
        const state = text(p?.state);
        page.briefingState = state;
        if (state === 'ERROR' || state === 'LCU_CONNECTED' || state === 'IDLE') this.replayLoading = false;
      },
      'briefing-ready': (p) => {
        page.briefingText = text(p?.text);
        page.pushLog('브리핑 완료.');
      },
      'players-collected': (p) => {
        const list = p?.players;
        page.players = Array.isArray(list) ? list.map(normalizePlayer) : [];
      },
      'win-rate': (p) => (page.winRate = p ?? null),
      'game-alert': (p) => page.pushLog(`⚠ ${text(p?.message)}`, 'warning'),
      'log-message': (p) => page.pushLog(text(p?.message)),
      'error-occurred': (p) => {
        page.briefingState = 'ERROR';
        page.pushLog(`✕ 오류: ${text(p?.message)}`, 'error');
      },
      'tts-audio-chunk': (p) => this.speech.push(p ?? {}),
      'update-available': (p) => (this.update = p ?? null),
      'update-download-progress': (p) => (this.progress = typeof p === 'number' ? p : this.progress)
    };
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
      this.page.pushLog(`테스트 브리핑 오류: ${messageOf(e)}`, 'error');
    }
  }

  async replay(): Promise<void> {
    const briefing = this.page.briefingText;
    if (briefing === '') return;
    this.replayLoading = true;
    try {
      await this.bridge.invoke('replay_briefing', { text: briefing });
    } catch (e) {
      this.replayLoading = false;
      this.page.pushLog(`재재생 오류: ${messageOf(e)}`, 'error');
    }
  }

  // Logged out from the settings dialog: it closes and the gate may show again.
  loggedOut(): void {
    this.authenticated = false;
    this.authKnown = true;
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
