import { describe, expect, it } from 'vitest';
import type { CommandName } from './names';
import { events } from './names';
import { Root } from './root.svelte';
import type { SpeechEnv } from './speech';
import { FakeBridge, settle, type Answer } from './testing/fake-bridge';

const silentAudio: SpeechEnv = {
  createAudio: () => ({ play: () => new Promise(() => {}), pause: () => {}, addEventListener: () => {} }),
  createObjectURL: () => 'blob:x',
  revokeObjectURL: () => {}
};

const logText = (root: Root) => root.page.logMessages.map((l) => `${l.level}:${l.text}`);

async function started(answers: Partial<Record<CommandName, Answer>> = {}) {
  const bridge = new FakeBridge({ auth_status: false, load_settings: { aiBackendMode: 'server' }, ...answers });
  const root = new Root(bridge, silentAudio);
  await root.start();
  return { bridge, root };
}

describe('start sequence', () => {
  it('asks, registers the seventeen listeners in order, logs, then asks for the connection', async () => {
    const { bridge, root } = await started({ lcu_status: true });
    expect(bridge.calls.map(([c, a]) => (c === 'listen' ? a!.event : c))).toEqual([
      'auth_status',
      'load_settings',
      ...events,
      'lcu_status'
    ]);
    expect(root.settingsLoaded).toBe(true);
    expect(logText(root)).toEqual(['info:바노롤 시작. 리그 클라이언트 대기 중...']);
    expect(root.page.briefingState).toBe('LCU_CONNECTED');
    root.destroy();
    expect(bridge.unlistened).toEqual([...events]);
  });

  it.each([
    { name: 'logged out, server mode', auth: false, settings: { aiBackendMode: 'server' }, gate: true },
    { name: 'logged in', auth: true, settings: { aiBackendMode: 'server' }, gate: false },
    { name: 'own keys', auth: false, settings: { aiBackendMode: 'direct_key' }, gate: false },
    { name: 'settings unreadable', auth: false, settings: new Error('boom'), gate: true }
  ])('gate: $name', async ({ auth, settings, gate }) => {
    const { root } = await started({ auth_status: auth, load_settings: settings });
    expect(root.showGate).toBe(gate);
  });

  // The keyring may keep the login's answer waiting (a locked one asks for its
  // password): the settings, the listeners and the log do not wait for it, nor
  // does the gate show before it comes; a log-out meanwhile stands.
  it.each([
    { name: 'the answer comes', meanwhile: null, answer: false, gate: true },
    { name: 'a log-out in the settings comes first', meanwhile: 'loggedOut', answer: true, gate: true }
  ] as const)('a login answer that keeps the page waiting: $name', async ({ meanwhile, answer, gate }) => {
    let answerLogin!: (authenticated: boolean) => void;
    const bridge = new FakeBridge({
      auth_status: () => new Promise((resolve) => (answerLogin = resolve)),
      load_settings: { aiBackendMode: 'server' },
      lcu_status: true
    });
    const root = new Root(bridge, silentAudio);
    const starting = root.start();
    await settle();
    expect(bridge.calls.map(([c, a]) => (c === 'listen' ? a!.event : c))).toEqual([
      'auth_status',
      'load_settings',
      ...events,
      'lcu_status'
    ]);
    expect(logText(root)).toEqual(['info:바노롤 시작. 리그 클라이언트 대기 중...']);
    expect([root.settingsLoaded, root.showGate]).toEqual([true, false]);
    if (meanwhile) root[meanwhile]();
    answerLogin(answer);
    await starting;
    expect(root.showGate).toBe(gate);
    root.destroy();
  });

  it('logging out in the settings closes them and brings the gate back', async () => {
    const { root } = await started({ auth_status: true });
    root.settingsOpen = true;
    expect(root.showGate).toBe(false);
    root.loggedOut();
    expect([root.settingsOpen, root.showGate]).toEqual([false, true]);
  });

  it('saving own keys hides the gate once the settings are read again', async () => {
    const { bridge, root } = await started();
    bridge.answers.load_settings = { aiBackendMode: 'direct_key' };
    bridge.emit('settings-updated');
    await Promise.resolve();
    await Promise.resolve();
    expect(root.showGate).toBe(false);
  });
});

describe('events', () => {
  it('turn into state first, then one log line each', async () => {
    const { bridge, root } = await started({ lcu_status: false });
    root.page.logMessages = [];
    bridge.emit('lcu-connected');
    bridge.emit('lcu-summoner-info', { gameName: 'Hide on bush', tagLine: 'KR1' });
    expect(root.page.summonerInfo).toEqual({ displayName: 'Hide on bush', gameName: 'Hide on bush', tagLine: 'KR1' });
    bridge.emit('lcu-summoner-info', { displayName: '', gameName: 'x' });
    expect(root.page.summonerInfo?.displayName).toBe('');
    bridge.emit('lcu-summoner-info', {});
    expect(root.page.summonerInfo?.displayName).toBe('알 수 없음');
    bridge.emit('lcu-champ-select');
    bridge.emit('lcu-game-start', { gameId: '1' });
    expect(root.page.briefingState).toBe('COLLECTING');
    bridge.emit('players-collected', { players: [{ summoner_name: 'a' }, null] });
    expect(root.page.players.map((p) => p.summonerName)).toEqual(['a', '']);
    bridge.emit('win-rate', { myPct: 57, enemyPct: 43, uncertain: true });
    bridge.emit('briefing-ready', { text: '<b>not markup</b>' });
    bridge.emit('game-alert', { message: '바론' });
    bridge.emit('log-message', { message: '브리핑 완료.' });
    bridge.emit('briefing-state', { state: 'SOMETHING' });
    expect(root.page.briefingState).toBe('SOMETHING');
    bridge.emit('error-occurred', { message: 'boom' });
    expect(root.page.briefingState).toBe('ERROR');
    bridge.emit('lcu-game-end');
    expect(root.page.players).toEqual([]);
    expect(root.page.winRate).toBeNull();
    expect(root.page.briefingText).toBe('');
    bridge.emit('lcu-disconnected');
    expect(root.page.briefingState).toBe('IDLE');
    expect(root.page.summonerInfo).toBeNull();
    expect(logText(root)).toEqual([
      'info:리그 클라이언트에 연결되었습니다.',
      'info:챔피언 선택 단계 진입.',
      'info:게임 시작 감지. 브리핑을 준비합니다...',
      'info:브리핑 완료.',
      'warning:⚠ 바론',
      'info:브리핑 완료.',
      'error:✕ 오류: boom',
      'info:게임이 종료되었습니다.',
      'info:리그 클라이언트 연결이 끊어졌습니다.'
    ]);
  });

  it('a connection answered false, or after another state, changes nothing', async () => {
    const { root } = await started({ lcu_status: false });
    expect(root.page.briefingState).toBe('IDLE');
  });
});

describe('briefing buttons', () => {
  it('replay waits for the first piece of speech or an ending state', async () => {
    const { bridge, root } = await started();
    await root.replay();
    expect(bridge.commands().filter(([c]) => c === 'replay_briefing')).toEqual([]);

    root.page.briefingText = '다시';
    await root.replay();
    expect(bridge.commands().at(-1)).toEqual(['replay_briefing', { text: '다시' }]);
    expect(root.replayLoading).toBe(true);
    bridge.emit('briefing-state', { state: 'ANALYZING' });
    expect(root.replayLoading).toBe(true);
    bridge.emit('tts-audio-chunk', { base64: btoa('x'), index: 0, total: 1 });
    expect(root.replayLoading).toBe(false);
    expect(root.page.briefingState).toBe('PLAYING');
  });

  it.each(['ERROR', 'LCU_CONNECTED', 'IDLE'])('a "%s" state ends the replay wait', async (state) => {
    const { bridge, root } = await started();
    root.page.briefingText = '다시';
    await root.replay();
    bridge.emit('briefing-state', { state });
    expect(root.replayLoading).toBe(false);
  });

  it('rejections become error lines', async () => {
    const { root } = await started({
      run_test_briefing: new Error('로그인이 필요합니다'),
      replay_briefing: new Error('nope')
    });
    root.page.briefingText = '다시';
    await root.testBriefing();
    await root.replay();
    expect(root.replayLoading).toBe(false);
    expect(logText(root).slice(-2)).toEqual(['error:테스트 브리핑 오류: 로그인이 필요합니다', 'error:재재생 오류: nope']);
  });
});

describe('update', () => {
  it('downloads with the held digest, shows a rejection, and can be put off', async () => {
    const { bridge, root } = await started({
      download_and_apply_update: new Error('파일 무결성 검증 실패 (SHA256 불일치)')
    });
    bridge.emit('update-available', { latest: '1.0.20', downloadUrl: 'https://x/y.deb', forceUpdate: false });
    const pending = root.applyUpdate();
    expect(root.progress).toBe(0);
    bridge.emit('update-download-progress', 42);
    expect(root.progress).toBe(42);
    await pending;
    expect(bridge.commands().at(-1)).toEqual([
      'download_and_apply_update',
      { downloadUrl: 'https://x/y.deb', sha256: null }
    ]);
    expect(root.progress).toBeNull();
    expect(root.updateError).toBe('파일 무결성 검증 실패 (SHA256 불일치)');
    root.dismissUpdate();
    expect([root.update, root.progress, root.updateError]).toEqual([null, null, '']);
  });
});
