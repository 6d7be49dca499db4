import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './names';
import { creditText, formatCount, globalUltChampionList, type Settings } from './settings';
import { SettingsEditor } from './settings-dialog.svelte';
import { FakeBridge, type Answer } from './testing/fake-bridge';
import { defaultSettings } from './testing/settings';

const storedKeys: Record<string, string> = { anthropic_key: 'sk-ant-old', riot_key: 'RGAPI-old', humelo_key: '' };
const allTen = Object.fromEntries(globalUltChampionList.map((c) => [c.id, true]));

function dialog(answers: Partial<Record<CommandName, Answer>> = {}) {
  const hooks = { onClose: vi.fn(), onLogout: vi.fn() };
  const bridge = new FakeBridge({
    load_settings: defaultSettings(),
    get_api_key: ({ account }: Record<string, unknown>) => storedKeys[String(account)] ?? '',
    backend_credit_balance: 1200,
    save_settings: null,
    set_api_key: null,
    delete_api_key: null,
    create_checkout_url: 'https://pay.example/checkout/1',
    'plugin:opener|open_url': null,
    logout: null,
    ...answers
  });
  return { bridge, hooks, editor: new SettingsEditor(hooks, bridge) };
}

// A dialog whose load has finished, with the load's calls forgotten.
async function loaded(answers: Partial<Record<CommandName, Answer>> = {}) {
  const d = dialog(answers);
  await d.editor.loadAll();
  expect(d.editor.settings).not.toBeNull();
  d.bridge.calls = [];
  return d;
}

const keyCalls = [
  ['get_api_key', { account: 'anthropic_key' }],
  ['get_api_key', { account: 'riot_key' }],
  ['get_api_key', { account: 'humelo_key' }]
];

describe('loading', () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => consoleError.mockRestore());

  it.each([
    {
      name: 'server mode asks for the balance last',
      settings: { aiBackendMode: 'server' },
      answers: {},
      calls: [['load_settings'], ...keyCalls, ['backend_credit_balance']],
      credit: '1,200 크레딧 (게임 1,200판 가능)'
    },
    {
      name: 'a failed balance is only a credit text',
      settings: { aiBackendMode: 'server' },
      answers: { backend_credit_balance: new Error('로그인이 필요합니다') },
      calls: [['load_settings'], ...keyCalls, ['backend_credit_balance']],
      credit: '크레딧 확인 실패 (서버 연결 확인 필요)'
    },
    {
      name: 'own keys: no balance',
      settings: { aiBackendMode: 'direct_key' },
      answers: {},
      calls: [['load_settings'], ...keyCalls],
      credit: ''
    },
    {
      name: 'any other mode: no balance either',
      settings: { aiBackendMode: 'Server' },
      answers: {},
      calls: [['load_settings'], ...keyCalls],
      credit: ''
    }
  ])('$name', async ({ settings, answers, calls, credit }) => {
    const { bridge, editor } = dialog({ load_settings: { ...defaultSettings(), ...settings }, ...answers });
    await editor.loadAll();
    expect(bridge.commands()).toEqual(calls);
    expect(editor.credit).toBe(credit);
    expect(editor.apiKeys).toEqual({ anthropic: 'sk-ant-old', riot: 'RGAPI-old', humelo: '' });
    expect([editor.loading, editor.loadError]).toEqual([false, null]);
  });

  it.each<{ name: string; map: Record<string, boolean> | null | undefined; expected: Record<string, boolean> }>([
    { name: 'absent', map: undefined, expected: allTen },
    { name: 'null', map: null, expected: allTen },
    { name: 'empty stays empty', map: {}, expected: {} },
    { name: 'kept as stored', map: { Vex: false }, expected: { Vex: false } }
  ])('global-ultimate champions $name', async ({ map, expected }) => {
    const settings: Partial<Settings> = defaultSettings();
    if (map === undefined) delete settings.globalUltChampions;
    else settings.globalUltChampions = map;
    const { editor } = dialog({ load_settings: settings });
    await editor.loadAll();
    expect(editor.settings!.globalUltChampions).toEqual(expected);
  });

  it('shows the copy while the keys are still coming, asking for one key at a time', async () => {
    const pending: ((key: string) => void)[] = [];
    const { bridge, editor } = dialog({ get_api_key: () => new Promise((resolve) => pending.push(resolve)) });
    const loading = editor.loadAll();
    for (const key of ['a', 'r', 'h']) {
      await vi.waitFor(() => expect(pending).toHaveLength(1));
      expect(editor.settings?.region).toBe('kr');
      expect(editor.loading).toBe(true);
      pending.pop()!(key);
    }
    await loading;
    expect(bridge.commands()).toEqual([['load_settings'], ...keyCalls, ['backend_credit_balance']]);
    expect(editor.apiKeys).toEqual({ anthropic: 'a', riot: 'r', humelo: 'h' });
    expect(editor.loading).toBe(false);
  });

  it('a key typed while the keys are still coming is kept, and saved', async () => {
    const pending: ((key: string) => void)[] = [];
    const { bridge, editor } = dialog({ get_api_key: () => new Promise((resolve) => pending.push(resolve)) });
    const loading = editor.loadAll();
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    editor.apiKeys.riot = 'RGAPI-typed';
    for (const key of ['a', 'r', 'h']) {
      await vi.waitFor(() => expect(pending).toHaveLength(1));
      pending.pop()!(key);
    }
    await loading;
    expect(editor.apiKeys).toEqual({ anthropic: 'a', riot: 'RGAPI-typed', humelo: 'h' });
    bridge.calls = [];
    bridge.answers.get_api_key = '';
    await editor.saveAll();
    expect(bridge.commands().slice(1)).toEqual([['set_api_key', { account: 'riot_key', value: 'RGAPI-typed' }]]);
  });

  it.each([
    {
      name: 'settings refused',
      answers: { load_settings: new Error('boom') },
      calls: [['load_settings']]
    },
    {
      name: 'a key refused stops at that key',
      answers: { get_api_key: ({ account }: Record<string, unknown>) => (account === 'riot_key' ? new Error('boom') : '') },
      calls: [['load_settings'], ...keyCalls.slice(0, 2)]
    }
  ])('$name: the copy is dropped and the error shown', async ({ answers, calls }) => {
    const { bridge, editor } = dialog(answers);
    await editor.loadAll();
    expect(bridge.commands()).toEqual(calls);
    expect(editor.settings).toBeNull();
    expect(editor.loadError).toBe('설정을 불러오지 못했습니다: boom');
    expect(editor.loading).toBe(false);
    expect(consoleError).toHaveBeenCalledWith('[SettingsDialog] loadAll 실패:', 'boom');

    // "다시 시도" starts over.
    bridge.answers = { ...bridge.answers, load_settings: defaultSettings(), get_api_key: '' };
    await editor.loadAll();
    expect(editor.loadError).toBeNull();
    expect(editor.settings?.region).toBe('kr');
  });
});

describe('saving', () => {
  it.each([
    {
      name: 'untouched keys are not written',
      edit: () => {},
      keys: []
    },
    {
      name: 'only changed keys, trimmed, in entry order; an emptied one is deleted',
      edit: (k: Record<string, string>) => {
        k.humelo = '  hk-new\t';
        k.riot = '   ';
        k.anthropic = 'sk-ant-old';
      },
      keys: [['delete_api_key', { account: 'riot_key' }], ['set_api_key', { account: 'humelo_key', value: 'hk-new' }]]
    },
    {
      name: 'white space around an unchanged key is no change',
      edit: (k: Record<string, string>) => {
        k.anthropic = ' sk-ant-old ';
      },
      keys: []
    },
    {
      name: 'every field changed',
      edit: (k: Record<string, string>) => {
        k.anthropic = ' sk-ant-new ';
        k.riot = 'RGAPI-new';
        k.humelo = 'hk';
      },
      keys: [
        ['set_api_key', { account: 'anthropic_key', value: 'sk-ant-new' }],
        ['set_api_key', { account: 'riot_key', value: 'RGAPI-new' }],
        ['set_api_key', { account: 'humelo_key', value: 'hk' }]
      ]
    }
  ])('settings first, then $name', async ({ edit, keys }) => {
    const { bridge, editor, hooks } = await loaded();
    edit(editor.apiKeys as unknown as Record<string, string>);
    editor.settings!.region = 'euw1';
    await editor.saveAll();
    const expected = { ...defaultSettings(), region: 'euw1', globalUltChampions: {} };
    expect(bridge.commands()).toEqual([['save_settings', { settings: expected }], ...keys]);
    // Sent as a plain record, not the page's reactive copy.
    expect(structuredClone(bridge.calls[0][1])).toEqual({ settings: expected });
    expect(hooks.onClose).toHaveBeenCalledOnce();
    expect(editor.saving).toBe(false);
  });

  it('a keyring that answered nothing loses no key at the next save', async () => {
    const { bridge, editor, hooks } = await loaded({ get_api_key: '' });
    editor.settings!.aiBackendMode = 'direct_key';
    await editor.saveAll();
    expect(bridge.commands().map(([c]) => c)).toEqual(['save_settings']);
    expect(hooks.onClose).toHaveBeenCalledOnce();
  });

  it.each([
    { name: 'all there', prompts: { mode1: 'a', mode2: 'b', mode4: 'c' }, mode: null },
    { name: 'mode2 blank, mode4 empty', prompts: { mode1: 'a', mode2: ' \n\t', mode4: '' }, mode: 'mode2' },
    { name: 'mode4 missing', prompts: { mode1: 'a', mode2: 'b' }, mode: 'mode4' },
    { name: 'no map at all', prompts: null, mode: 'mode1' }
  ])('blank prompts are refused before anything is sent: $name', async ({ prompts, mode }) => {
    const { bridge, editor, hooks } = await loaded();
    editor.settings!.prompts = prompts;
    await editor.saveAll();
    if (mode === null) {
      expect(hooks.onClose).toHaveBeenCalled();
      return;
    }
    const label = { mode1: '매치 전체 브리핑 모드', mode2: '라인 코칭 모드', mode4: '바텀 구도 브리핑 모드' }[mode];
    expect(bridge.commands()).toEqual([]);
    expect([editor.tab, editor.promptMode]).toEqual([4, mode]);
    expect(editor.status).toEqual({
      text: `${label} 프롬프트는 비워둘 수 없습니다. 기본값으로 초기화하거나 내용을 입력하세요.`,
      error: true
    });
    expect(hooks.onClose).not.toHaveBeenCalled();
  });

  it.each([
    { key: 'objectiveTimerWarnMinutes', value: null, text: "'드래곤/바론/전령 스폰 알림'의 알림 시점 값을 입력하세요." },
    { key: 'inhibitorTimerWarnSeconds', value: NaN, text: "'억제기 재생성 알림'의 알림 시점 값을 입력하세요." },
    { key: 'healCounterThreshold', value: 2.5, text: "'치감 아이템 추천 알림'의 회복 아이템 값은 0 이상의 정수로 입력하세요." },
    { key: 'levelGapThreshold', value: -1, text: "'라인별 전황 격차 알림'의 레벨 차이 값은 0 이상의 정수로 입력하세요." },
    { key: 'csGapThreshold', value: null, text: "'라인별 전황 격차 알림'의 CS 차이 값을 입력하세요." },
    { key: 'objectiveTimerWarnMinutes', value: 99, text: null }
  ])('number box $key = $value', async ({ key, value, text }) => {
    const { bridge, editor } = await loaded();
    (editor.settings as unknown as Record<string, unknown>)[key] = value;
    await editor.saveAll();
    if (text === null) {
      expect(bridge.commands()[0]).toEqual(['save_settings', { settings: expect.objectContaining({ [key]: value }) }]);
      return;
    }
    expect(bridge.commands()).toEqual([]);
    expect(editor.tab).toBe(2);
    expect(editor.status).toEqual({ text, error: true });
  });

  it('a refused save writes no key and keeps the edits', async () => {
    const { bridge, editor, hooks } = await loaded({ save_settings: new Error('디스크가 가득 찼습니다') });
    editor.apiKeys.anthropic = 'sk-ant-new';
    await editor.saveAll();
    expect(bridge.commands().map(([c]) => c)).toEqual(['save_settings']);
    expect(editor.status).toEqual({ text: '오류: 디스크가 가득 찼습니다', error: true });
    expect(editor.apiKeys.anthropic).toBe('sk-ant-new');
    expect([editor.saving, hooks.onClose.mock.calls.length]).toEqual([false, 0]);
  });

  it('a refused key write stops there; the next save writes what is still changed', async () => {
    const setKey = vi.fn(({ account }: Record<string, unknown>) => (account === 'riot_key' ? new Error('잠김') : null));
    const { bridge, editor, hooks } = await loaded({ set_api_key: setKey, delete_api_key: new Error('없음') });
    editor.apiKeys.anthropic = '';
    editor.apiKeys.riot = 'RGAPI-new';
    editor.apiKeys.humelo = 'hk';
    await editor.saveAll();
    expect(bridge.commands().map(([c, a]) => `${c} ${a ? (a as Record<string, unknown>).account ?? '' : ''}`)).toEqual([
      'save_settings ',
      'delete_api_key anthropic_key',
      'set_api_key riot_key'
    ]);
    expect(editor.status).toEqual({ text: '오류: 잠김', error: true });
    expect(hooks.onClose).not.toHaveBeenCalled();

    bridge.calls = [];
    setKey.mockReturnValue(null);
    await editor.saveAll();
    expect(bridge.commands().map(([c, a]) => `${c} ${a ? (a as Record<string, unknown>).account ?? '' : ''}`)).toEqual([
      'save_settings ',
      'set_api_key riot_key',
      'set_api_key humelo_key'
    ]);
    expect(hooks.onClose).toHaveBeenCalledOnce();
  });

  it('closed while saving: the writes go on, the end closes nothing', async () => {
    let saved = () => {};
    const { bridge, editor, hooks } = await loaded({ save_settings: () => new Promise<void>((r) => (saved = r)) });
    editor.apiKeys.riot = 'RGAPI-new';
    const saving = editor.saveAll();
    editor.close();
    editor.destroy();
    saved();
    await saving;
    expect(bridge.commands().map(([c]) => c)).toEqual(['save_settings', 'set_api_key']);
    expect(hooks.onClose).toHaveBeenCalledOnce();
  });

  it('nothing happens without a copy', async () => {
    const { bridge, editor } = dialog({ load_settings: new Error('x') });
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    await editor.loadAll();
    bridge.calls = [];
    await editor.saveAll();
    expect(bridge.commands()).toEqual([]);
  });
});

describe('status line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a newer message replaces the older one and its timer', async () => {
    const { editor } = await loaded({ save_settings: new Error('boom') });
    editor.setStatus('미리듣기 오류: x', 3000, true);
    vi.advanceTimersByTime(2000);
    await editor.saveAll();
    expect(editor.status).toEqual({ text: '오류: boom', error: true });
    // The preview message's timer would have run out here.
    vi.advanceTimersByTime(60_000);
    expect(editor.status?.text).toBe('오류: boom');

    editor.setStatus("'라인 코칭 모드' 기본값으로 초기화됨", 2000);
    expect(editor.status).toEqual({ text: "'라인 코칭 모드' 기본값으로 초기화됨", error: false });
    vi.advanceTimersByTime(1999);
    expect(editor.status).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(editor.status).toBeNull();
  });
});

describe('account actions', () => {
  it('checkout opens the answered address in the browser', async () => {
    const { bridge, editor } = await loaded();
    await editor.openCheckout();
    expect(bridge.commands()).toEqual([
      ['create_checkout_url', { amountKrw: 5000 }],
      ['plugin:opener|open_url', { url: 'https://pay.example/checkout/1' }]
    ]);
  });

  it.each([
    { name: 'no address', answers: { create_checkout_url: new Error('로그인이 필요합니다') }, text: '로그인이 필요합니다' },
    {
      name: 'opener refuses',
      answers: { 'plugin:opener|open_url': new Error('Not allowed to open url x') },
      text: 'Not allowed to open url x'
    }
  ])('checkout failure, $name, is shown', async ({ answers, text }) => {
    const { editor } = await loaded(answers);
    await editor.openCheckout();
    expect(editor.status).toEqual({ text: `결제 페이지 오류: ${text}`, error: true });
  });

  it.each([null, new Error('네트워크 오류: x')])('logout ends the session on the page either way (%s)', async (answer) => {
    const { bridge, editor, hooks } = await loaded({ logout: answer });
    await editor.logout();
    expect(bridge.commands()).toEqual([['logout']]);
    expect(hooks.onLogout).toHaveBeenCalledOnce();
  });
});

// The web view under C.UTF-8 groups nothing by default ("1200"); counts and
// prices must not depend on that.
describe('numbers', () => {
  it('are grouped the Korean way whatever the default locale', () => {
    const native = Number.prototype.toLocaleString;
    const posix = vi
      .spyOn(Number.prototype, 'toLocaleString')
      .mockImplementation(function (this: number, locales?: Intl.LocalesArgument, options?: Intl.NumberFormatOptions) {
        return locales === undefined ? String(this) : native.call(this, locales, options);
      });
    try {
      expect(creditText(1200)).toBe('1,200 크레딧 (게임 1,200판 가능)');
      expect(formatCount(3250)).toBe('3,250');
      expect(formatCount(0)).toBe('0');
    } finally {
      posix.mockRestore();
    }
  });
});
