// The main screen end to end: the built page in Debian's chromium with a fake
// native side (fake-bridge.ts) and a fake clock, following the user's path
// from an idle start through login, a game, an update and the settings.
// Screenshots of the idle screen, the match-up, the update banner and the
// settings dialog go to $SCREENSHOT_DIR.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser, type Locator, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { globalUltChampionList, type Settings } from '../src/lib/settings';
import { defaultPrompts, defaultSettings } from '../src/lib/testing/settings';
import { installFakeBridge, type Answer, type Answers } from './fake-bridge';
import { servePage } from './serve';

const pageDir = process.env.PAGE_DIR ?? new URL('../build', import.meta.url).pathname;
const shots = process.env.SCREENSHOT_DIR ?? new URL('../test-results', import.meta.url).pathname;

// One player's record as the native side sends it; `snake` writes the keys in snake_case.
function player(team: string, position: string, name: string, champion: string, more: Record<string, unknown> = {}) {
  return { summonerName: name, team, position, champion, tier: 'GOLD', rank: 'II', wins: 30, losses: 30, ...more };
}
const won = (n: number, champion = 'Ahri') => Array.from({ length: n }, () => ({ win: true, champion, kills: 5, deaths: 2, assists: 6 }));
const lost = (n: number, champion = 'Ahri') => Array.from({ length: n }, () => ({ win: false, champion, kills: 1, deaths: 6, assists: 2 }));

const tenPlayers = [
  player('ORDER', 'TOP', '철벽탑솔', 'Garen', { tier: 'PLATINUM', rank: 'IV', recentMatches: [...lost(3, 'Garen'), ...won(2, 'Garen')] }),
  player('ORDER', 'JUNGLE', '', 'LeeSin', { tier: 'UNRANKED', rank: '' }),
  // The user, in snake_case keys as older native code writes them.
  {
    summoner_name: '나는미드',
    team: 'ORDER',
    position: 'MID',
    champion: 'Ahri',
    tier: 'GRANDMASTER',
    rank: 'I',
    wins: 11,
    losses: 9,
    is_local_player: true,
    recent_matches: won(3)
  },
  player('ORDER', 'BOTTOM', '원딜장인', 'Jinx', { tier: 'DIAMOND', rank: 'I', wins: 4, losses: 5 }),
  player('ORDER', 'UTILITY', '서폿왕', 'Thresh', { tier: 'EMERALD', rank: 'III', wins: 9, losses: 11 }),
  player('CHAOS', 'TOP', 'RedTop', 'Darius', { tier: 'GOLD', rank: 'IV' }),
  player('CHAOS', 'JUNGLE', '정글러<b>', 'monkeyking', { tier: 'MASTER', rank: 'I', recentMatches: won(5, 'monkeyking') }),
  player('CHAOS', 'MID', 'Faker', 'Zed', { tier: 'CHALLENGER', rank: 'I', wins: 120, losses: 60 }),
  player('CHAOS', 'BOTTOM', '적원딜', 'Caitlyn', { tier: 'SILVER', rank: 'I', recentMatches: lost(4, 'Caitlyn') }),
  player('CHAOS', 'UTILITY', '적서폿', 'Lulu', { tier: 'BRONZE', rank: 'III' })
];

// A short mono WAV: `seconds` of a quiet tone.
function wav(seconds: number): string {
  const rate = 8000;
  const n = rate * seconds;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i++) b[44 + i] = 128 + Math.round(8 * Math.sin(i / 10));
  return b.toString('base64');
}

// A champion picture: the champion's initial on a coloured square.
function championPicture(name: string): string {
  const hue = [...name].reduce((h, c) => h + c.charCodeAt(0) * 37, 0) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120"><rect width="120" height="120" fill="hsl(${hue} 45% 35%)"/><text x="60" y="78" font-size="52" font-family="sans-serif" text-anchor="middle" fill="#fff">${name[0]}</text></svg>`;
}

// The stored settings: one item rule of the user's own, the champion map
// never written, and a prompt of the user's own for mode2.
const storedSettings: Partial<Settings> = {
  ...defaultSettings(),
  itemAlertRules: [{ itemId: 3165, itemName: '모렐로노미콘', scope: 'team', enabled: true }],
  prompts: { ...defaultPrompts, mode2: '내 라인 코칭 프롬프트 {my_position}' }
};
delete storedSettings.globalUltChampions;

const itemIcon = (id: number) => `https://ddragon.leagueoflegends.com/cdn/15.20.1/img/item/${id}.png`;
const item = (itemId: number, itemName: string, gold: number) => ({
  itemId,
  itemName,
  iconUrl: itemId > 0 ? itemIcon(itemId) : '',
  gold
});
const zhonya = item(3157, '존야의 모래시계', 3250);
const coreItems = [
  item(-1, '★ 모든 코어템 (완성 아이템 전체)', 0),
  item(-2, '★ 모든 흡혈/회복 아이템', 0),
  item(3031, '무한의 대검', 3450),
  item(3089, '라바돈의 죽음모자', 3500),
  zhonya,
  item(3153, '몰락한 왕의 검', 3200),
  item(3165, '모렐로노미콘', 2850)
];

const answers: Answers = {
  auth_status: { value: false },
  load_settings: { value: storedSettings },
  lcu_status: { value: false },
  'plugin:app|version': { value: '1.0.19' },
  'plugin:window|minimize': { value: null },
  'plugin:window|hide': { value: null },
  get_ddragon_version: { value: '15.20.1' },
  normalize_champion_key: { byArg: 'key', values: { monkeyking: 'MonkeyKing' } },
  player_role_tags: { value: { 원딜장인: 'carry', 서폿왕: 'slump', 나는미드: 'slump', Faker: 'carry', 적서폿: 'slump' } },
  get_gold_diff: { value: { myGold: 12345, enemyGold: 10000, myPct: 55.2, isBlueSide: true } },
  request_login_code: { value: null },
  verify_login_code: [{ reject: '인증코드가 올바르지 않습니다.' }, { value: false }],
  run_test_briefing: { value: null },
  replay_briefing: { value: null },
  download_and_apply_update: { defer: true },
  get_api_key: { byArg: 'account', values: { anthropic_key: 'sk-ant-stored' }, otherwise: '' },
  set_api_key: { value: null },
  delete_api_key: { value: null },
  backend_credit_balance: { value: 1200 },
  logout: { value: null },
  save_settings: { value: null },
  get_default_prompts: { value: defaultPrompts },
  search_items: { byArg: 'query', values: { '': coreItems, 존야: [zhonya] }, otherwise: [] },
  get_item_companions: { byArg: 'itemId', values: { 3157: [item(2420, '초시계', 750)] }, otherwise: [] }
};

let browser: Browser;
let page: Page;
let server: Awaited<ReturnType<typeof servePage>>;

async function calls(cmd?: string) {
  const all = await page.evaluate(() => window.__fake.calls);
  return cmd ? all.filter((c) => c.cmd === cmd).map((c) => c.args) : all;
}
const emit = (event: string, payload?: unknown) =>
  page.evaluate(([e, p]) => window.__fake.emit(e as string, p), [event, payload] as const);
const settle = (cmd: string, answer: Answer) =>
  page.evaluate(([c, a]) => window.__fake.settle(c as string, a as Answer), [cmd, answer] as const);
const answer = (cmd: string, a: Answer) =>
  page.evaluate(([c, x]) => window.__fake.answer(c as string, x as Answer), [cmd, a] as const);
// The commands invoked from the mark on, each with its arguments' values.
const mark = async () => (await calls()).length;
async function callsSince(from: number) {
  return (await calls()).slice(from).map((c) => [c.cmd, ...Object.values(c.args)].join(' '));
}

// Waits (real time, at most 5 s) until the locator's text is `text`.
async function seeText(locator: Locator, text: string | RegExp) {
  const deadline = Date.now() + 5000;
  let seen = '';
  while (Date.now() < deadline) {
    seen = (await locator.count()) > 0 ? await locator.first().innerText() : '<absent>';
    if (typeof text === 'string' ? seen === text : text.test(seen)) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  expect(seen).toEqual(text);
}
async function gone(locator: Locator) {
  const deadline = Date.now() + 5000;
  while ((await locator.count()) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  expect(await locator.count()).toBe(0);
}
const logLines = () => page.locator('.log .line').allInnerTexts();
type Box = { x: number; y: number; width: number; height: number };
const center = (b: Box) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
// Where two boxes overlap; the test fails when they do not.
function overlap(a: Box, b: Box): Box {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const width = Math.min(a.x + a.width, b.x + b.width) - x;
  const height = Math.min(a.y + a.height, b.y + b.height) - y;
  expect(width > 0 && height > 0, `${JSON.stringify(a)} and ${JSON.stringify(b)} do not overlap`).toBe(true);
  return { x, y, width, height };
}
// The accessible name, or else the class, of what lies at a point of the page.
const labelAt = (x: number, y: number) =>
  page.evaluate(([px, py]) => {
    const e = document.elementFromPoint(px, py);
    return e?.getAttribute('aria-label') ?? e?.className.split(' ')[0] ?? null;
  }, [x, y] as const);

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  server = await servePage(pageDir);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--autoplay-policy=no-user-gesture-required'
    ]
  });
  page = await browser.newPage({ viewport: { width: 580, height: 780 }, locale: 'ko-KR' });
  page.on('pageerror', (e) => {
    throw e;
  });
  // Data Dragon's pictures, made up here: nothing leaves the machine.
  await page.route('https://ddragon.leagueoflegends.com/**', (route) => {
    const name = decodeURIComponent(route.request().url().split('/').pop()!.replace('.png', ''));
    return route.fulfill({ contentType: 'image/svg+xml', body: championPicture(name) });
  });
  // Time stands still unless the test moves it.
  await page.clock.install({ time: new Date('2026-03-01T09:00:00+09:00') });
  await page.clock.pauseAt(new Date('2026-03-01T09:00:01+09:00'));
  await page.addInitScript(installFakeBridge, answers);
  await page.goto(server.url);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('main screen', () => {
  it('1. idle start', async () => {
    await seeText(page.locator('.log .line'), '바노롤 시작. 리그 클라이언트 대기 중...');
    await seeText(page.locator('.titlebar .status'), '롤 실행 대기 중');
    await seeText(page.locator('.auth-banner__text'), '서비스를 이용하려면 이메일 인증이 필요해요');
    await seeText(page.locator('.intro-text'), '리그 오브 레전드를 실행해주세요.\n자동으로 연결됩니다.');
    await seeText(page.locator('.version'), 'v1.0.19 Beta');
    expect(await page.locator('.intro-dot.active').count()).toBe(1);
    // The root's own start, beside the panel's and the action bar's first requests.
    const own = (await calls()).filter((c) => !['get_ddragon_version', 'plugin:app|version'].includes(c.cmd));
    expect(own.map((c) => (c.cmd === 'listen' ? `listen ${c.args.event}` : c.cmd))).toEqual([
      'auth_status',
      'load_settings',
      ...[
        'settings-updated', 'lcu-connected', 'lcu-disconnected', 'lcu-game-start', 'lcu-game-end', 'lcu-champ-select',
        'lcu-summoner-info', 'briefing-state', 'briefing-ready', 'players-collected', 'win-rate', 'game-alert',
        'log-message', 'error-occurred', 'tts-audio-chunk', 'update-available', 'update-download-progress'
      ].map((e) => `listen ${e}`),
      'lcu_status'
    ]);
    // Let the font settle before the picture.
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shots, '1-idle.png') });

    // The introduction turns every 4 s, fading over 0.4 s.
    await page.clock.runFor(4000);
    expect(await page.locator('.intro-card.intro-visible').count()).toBe(0);
    await page.clock.runFor(400);
    await seeText(page.locator('.intro-text'), /^게임 시작 전, AI가 10명 플레이어 전적을/);
    expect(await page.locator('.intro-card.intro-visible').count()).toBe(1);
  });

  it('2. login', async () => {
    // One click on the card's "✕" closes it.
    const opener = page.getByRole('button', { name: '인증하기' });
    const card = page.locator('.auth-card');
    await opener.click();
    const closer = (await card.getByRole('button', { name: '나중에 하기' }).boundingBox())!;
    await card.getByRole('button', { name: '나중에 하기' }).click();
    await gone(card);
    // A double click where "인증하기" and the card's "✕" overlap opens the
    // card: its second click, on the "✕" the first put under the pointer,
    // does not close it again.
    const { x, y } = center(overlap((await opener.boundingBox())!, closer));
    await page.mouse.dblclick(x, y);
    await card.waitFor();
    expect(await labelAt(x, y)).toBe('나중에 하기');
    await page.waitForTimeout(100);
    expect(await card.count()).toBe(1);
    const send = page.getByRole('button', { name: '인증코드 보내기' });
    await page.locator('#login-email').fill('   ');
    expect(await send.isDisabled()).toBe(true);
    await page.locator('#login-email').fill(' a@b.c ');
    await send.click();
    await seeText(page.locator('.auth-card .lead'), 'a@b.c(으)로 인증코드를 보냈습니다.');
    expect(await calls('request_login_code')).toEqual([{ email: 'a@b.c' }]);

    await page.locator('#login-code').fill(' 123456 ');
    await page.locator('#login-code').press('Enter');
    await seeText(page.locator('.error-msg'), '인증코드가 올바르지 않습니다.');
    expect(await page.locator('#login-code').inputValue()).toBe(' 123456 ');
    await page.getByRole('button', { name: '확인' }).click();
    await gone(page.locator('.auth-card'));
    expect(await page.locator('.auth-banner').count()).toBe(0);
    expect(await calls('verify_login_code')).toEqual([
      { email: 'a@b.c', code: '123456' },
      { email: 'a@b.c', code: '123456' }
    ]);
  });

  it('3. connection', async () => {
    await emit('lcu-connected');
    await emit('lcu-summoner-info', { displayName: '<i>Hide</i> on bush', gameName: 'Hide on bush', tagLine: 'KR1' });
    await seeText(page.locator('.titlebar .status'), '클라이언트 연결됨');
    await seeText(page.locator('.titlebar .name'), '<i>Hide</i> on bush');
    expect((await logLines()).at(-1)).toBe('리그 클라이언트에 연결되었습니다.');
  });

  it('4. match-up with five lanes, tags and the gold bar', async () => {
    await emit('lcu-game-start', { gameId: '7' });
    await seeText(page.locator('.titlebar .status'), '전적 수집 중');
    await emit('players-collected', { players: tenPlayers });
    await emit('win-rate', { myPct: 57, enemyPct: 43, uncertain: true });
    await seeText(page.locator('.wr-label-left'), '57?%');
    await seeText(page.locator('.wr-label-right'), '43?%');
    expect(await page.locator('.lane-name').allInnerTexts()).toEqual(['TOP', 'JGL', 'MID', 'BOT', 'SUP']);
    const mask = await page.locator('.wr-blue').evaluate((e) => (e as HTMLElement).style.maskImage);
    expect(mask).toContain('transparent 63%');

    // The user (snake_case keys) on the left of the middle row.
    const mid = page.locator('.lane-row').nth(2);
    await seeText(mid.locator('.info.right .pname'), '나는미드');
    await seeText(mid.locator('.info.right .career-wr'), '55%');
    expect(await mid.locator('.info.right .career-wr').getAttribute('class')).toContain('wr-good');
    expect(await mid.locator('.info.right .tag').allInnerTexts()).toEqual(['#3+연승', '#원챔']);
    expect(await mid.locator('.tier-ov').first().innerText()).toBe('GM1');
    expect(await mid.locator('.me-dot.blue-dot').count()).toBe(1);
    await seeText(page.locator('.lane-row').nth(3).locator('.info.right .tag'), '#캐리후보');
    await seeText(page.locator('.lane-row').nth(4).locator('.info.right .tag'), '#슬럼프');
    await seeText(page.locator('.lane-row').nth(4).locator('.career-wr'), '45%');
    await seeText(page.locator('.lane-row').nth(3).locator('.career-wr.wr-bad'), '44%');
    await seeText(page.locator('.lane-row').nth(1).locator('.pname.ghost'), '<스트리머 모드>');
    await seeText(page.locator('.lane-row').nth(1).locator('.info.left .tag'), '#5+연승');
    await seeText(page.locator('.lane-row').nth(1).locator('.info.left .pname'), '정글러<b>');
    // Image keys as the catalogue spells them, on the version the native side answered.
    const jungleIcon = page.locator('.lane-row').nth(1).locator('img.red-border');
    await expect
      .poll(() => jungleIcon.getAttribute('src'))
      .toBe('https://ddragon.leagueoflegends.com/cdn/15.20.1/img/champion/MonkeyKing.png');
    expect(await calls('player_role_tags')).toHaveLength(1);

    // The first gold poll, 10 s after the version came.
    expect(await page.locator('.gold-bar').count()).toBe(0);
    await page.clock.runFor(10_000);
    await seeText(page.locator('.gold-label-left'), /12,345\$\s*\+2,345\$/);
    await seeText(page.locator('.gold-label-right'), '10,000$');
    expect(await calls('get_gold_diff')).toEqual([{}]);
    await page.clock.runFor(1000); // let the bars' masks finish their transition
    await page.screenshot({ path: join(shots, '2-matchup.png') });
  });

  it('5. briefing with playback, stop and replay', async () => {
    await emit('briefing-ready', { text: '상대 정글이 <b>탑</b>으로 옵니다.\n와드를 준비하세요.' });
    await seeText(page.locator('.briefing-label'), 'AI 브리핑');
    await seeText(page.locator('.briefing-text'), '상대 정글이 <b>탑</b>으로 옵니다.\n와드를 준비하세요.');
    await emit('briefing-state', { state: 'LCU_CONNECTED' });
    await seeText(page.getByTitle('마지막 브리핑 재재생'), '▶ 재생');

    await emit('tts-audio-chunk', { base64: wav(3), mimeType: 'audio/wav', index: 0, total: 2 });
    await seeText(page.locator('.titlebar .status'), '브리핑 재생 중');
    expect(await page.getByRole('button', { name: '테스트 브리핑' }).isDisabled()).toBe(true);
    expect(await page.getByTitle('마지막 브리핑 재재생').count()).toBe(0);
    await page.getByRole('button', { name: '■ 중지' }).click();
    await seeText(page.locator('.titlebar .status'), '클라이언트 연결됨');
    // The rest of the stopped speech stays silent.
    await emit('tts-audio-chunk', { base64: wav(1), mimeType: 'audio/wav', index: 1, total: 2 });
    await seeText(page.locator('.titlebar .status'), '클라이언트 연결됨');

    await page.getByTitle('마지막 브리핑 재재생').click();
    expect((await calls('replay_briefing')).at(-1)).toEqual({
      text: '상대 정글이 <b>탑</b>으로 옵니다.\n와드를 준비하세요.'
    });
    await seeText(page.getByTitle('음성 합성 중...'), /^·\s*·\s*·$/);
    expect(await page.getByTitle('음성 합성 중...').isDisabled()).toBe(true);
    await emit('briefing-state', { state: 'LCU_CONNECTED' });
    await gone(page.getByTitle('음성 합성 중...'));
    await seeText(page.getByTitle('마지막 브리핑 재재생'), '▶ 재생');

    await page.getByRole('button', { name: '테스트 브리핑' }).click();
    expect(await calls('run_test_briefing')).toEqual([{}]);
  });

  it('6. update banner with progress and a rejection', async () => {
    await emit('update-available', {
      latest: '1.0.20',
      downloadUrl: 'https://example.invalid/varnolol_1.0.20_amd64.deb',
      sha256: 'ab'.repeat(32),
      releaseNotes: '골드 그래프 개선과 알림 안정성 향상. '.repeat(4),
      forceUpdate: false
    });
    await seeText(page.locator('.update-banner .icon'), '🔔');
    await seeText(page.locator('.update-banner .title'), '새 버전 1.0.20 이용 가능');
    await page.getByRole('button', { name: '지금 업데이트' }).click();
    await seeText(page.locator('.update-banner .percent'), '0%');
    expect(await calls('download_and_apply_update')).toEqual([
      { downloadUrl: 'https://example.invalid/varnolol_1.0.20_amd64.deb', sha256: 'ab'.repeat(32) }
    ]);
    await emit('update-download-progress', 42);
    await seeText(page.locator('.update-banner .percent'), '42%');
    await page.clock.runFor(300);
    await page.screenshot({ path: join(shots, '3-update.png') });

    await settle('download_and_apply_update', { reject: '파일 무결성 검증 실패 (SHA256 불일치)' });
    await seeText(page.locator('.update-banner .error'), '파일 무결성 검증 실패 (SHA256 불일치)');
    await seeText(page.getByRole('button', { name: '나중에' }), '나중에');
    await page.getByRole('button', { name: '나중에' }).click();
    await gone(page.locator('.update-banner'));
  });

  it('7. settings: credit, logout, own keys, item rules, prompts and saving', async () => {
    const gear = page.getByRole('button', { name: '설정', exact: true });
    const dialog = page.getByRole('dialog');
    const loadCalls = ['load_settings', 'get_api_key anthropic_key', 'get_api_key riot_key', 'get_api_key humelo_key'];

    // Logged in from step 2; logging out here brings the gate back.
    let from = await mark();
    await gear.click();
    await seeText(dialog.locator('.credit-text'), '1,200 크레딧 (게임 1,200판 가능)');
    expect(await callsSince(from)).toEqual([...loadCalls, 'backend_credit_balance']);
    expect(await page.locator('.auth-banner').count()).toBe(0);
    await dialog.getByRole('button', { name: '로그아웃' }).click();
    await gone(dialog);
    await seeText(page.locator('.auth-banner__text'), '서비스를 이용하려면 이메일 인증이 필요해요');
    expect((await callsSince(from)).at(-1)).toBe('logout');

    // Every opening starts afresh.
    from = await mark();
    await gear.click();
    await seeText(dialog.locator('.credit-text'), '1,200 크레딧 (게임 1,200판 가능)');
    expect(await callsSince(from)).toEqual([...loadCalls, 'backend_credit_balance']);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shots, '4-settings-credit.png') });

    await dialog.locator('#ai-backend-mode').selectOption('direct_key');
    expect(await dialog.locator('.credit-text').count()).toBe(0);
    expect(await dialog.locator('#key-anthropic').inputValue()).toBe('sk-ant-stored');
    await dialog.locator('#key-anthropic').fill(' sk-ant-new ');
    await dialog.locator('#key-riot').fill('\tRGAPI-new  ');
    expect(await dialog.locator('#key-humelo').getAttribute('placeholder')).toBe('Humelo API Key');
    await page.screenshot({ path: join(shots, '5-settings-keys.png') });

    await dialog.getByRole('tab', { name: '브리핑' }).click();
    await dialog.getByRole('button', { name: '10게임' }).click();
    expect(await dialog.locator('.pill-active').allInnerTexts()).toEqual(['10게임', '보통\n~150단어', '매치 전체 브리핑']);

    // Alerts: one champion off, a new rule found by searching.
    await dialog.getByRole('tab', { name: '인게임 알림' }).click();
    expect(await dialog.locator('.champ-check input:checked').count()).toBe(10);
    await dialog.locator('.champ-check', { hasText: '벡스' }).locator('input').uncheck();
    await dialog.getByRole('button', { name: '+ 알림 규칙 추가' }).click();
    const box = dialog.locator('.rule-card').nth(1).locator('.item-input');
    from = await mark();
    await box.focus();
    await seeText(dialog.locator('.item-option .item-name').first(), '★ 모든 코어템 (완성 아이템 전체)');
    expect(await dialog.locator('.item-option .item-gold').allInnerTexts()).toEqual([
      '3,450g', '3,500g', '3,250g', '3,200g', '2,850g'
    ]);
    await dialog.locator('.tab-content').evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await page.screenshot({ path: join(shots, '6-settings-alerts.png') });

    await page.keyboard.type('존야');
    expect(await callsSince(from)).toEqual(['search_items ']);
    await page.clock.runFor(199);
    expect(await callsSince(from)).toEqual(['search_items ']);
    await page.clock.runFor(1);
    await seeText(dialog.locator('.item-option .item-name'), '존야의 모래시계');
    expect(await callsSince(from)).toEqual(['search_items ', 'search_items 존야']);
    await dialog.locator('.item-option').first().click();
    await seeText(dialog.locator('.rule-card').nth(2).locator('select'), /맞라이너가 구매했을 때/);
    expect(await dialog.locator('.item-dropdown').count()).toBe(0);
    expect(await dialog.locator('.rule-card .item-input').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual([
      '모렐로노미콘',
      '존야의 모래시계',
      '초시계'
    ]);
    expect(await dialog.locator('.rule-card').nth(1).locator('.rule-icon').getAttribute('src')).toBe(itemIcon(3157));
    expect((await callsSince(from)).at(-1)).toBe('get_item_companions 3157');

    // Prompts: a blank one is refused with its tab and mode shown; reset fills it.
    await dialog.getByRole('tab', { name: '프롬프트' }).click();
    const modeSelect = dialog.getByLabel('브리핑 모드', { exact: true });
    const editor = dialog.locator('.prompt-editor');
    await modeSelect.selectOption('mode2');
    expect(await editor.inputValue()).toBe('내 라인 코칭 프롬프트 {my_position}');
    // The editor's own look, not the dialog's form rule: monospaced and roomy.
    const look = await editor.evaluate((e) => ({
      font: getComputedStyle(e).fontFamily,
      height: e.getBoundingClientRect().height
    }));
    expect(look.font).toMatch(/^Consolas, "Courier New", monospace, /);
    expect(look.height).toBeGreaterThanOrEqual(160);
    await editor.fill('  ');
    await modeSelect.selectOption('mode1');
    await dialog.getByRole('tab', { name: 'API 키' }).click();
    from = await mark();
    await dialog.getByRole('button', { name: '저장' }).click();
    const status = dialog.locator('.status-msg');
    await seeText(status, '라인 코칭 모드 프롬프트는 비워둘 수 없습니다. 기본값으로 초기화하거나 내용을 입력하세요.');
    expect(await status.getAttribute('class')).toContain('error');
    expect(await callsSince(from)).toEqual([]);
    await seeText(dialog.locator('.tab.active'), '프롬프트');
    expect(await modeSelect.inputValue()).toBe('mode2');
    await dialog.getByRole('button', { name: '기본값으로 초기화' }).click();
    await seeText(status, "'라인 코칭 모드' 기본값으로 초기화됨");
    expect(await status.getAttribute('class')).not.toContain('error');
    expect(await editor.inputValue()).toBe(defaultPrompts.mode2);
    await page.clock.runFor(2000);
    await gone(status);

    // Save: the whole copy, then only the keys the user changed, then close.
    from = await mark();
    await dialog.getByRole('button', { name: '저장' }).click();
    await gone(dialog);
    const saved = {
      ...storedSettings,
      aiBackendMode: 'direct_key',
      gameCount: 10,
      prompts: { ...defaultPrompts },
      itemAlertRules: [
        { itemId: 3165, itemName: '모렐로노미콘', scope: 'team', enabled: true },
        { itemId: 3157, itemName: '존야의 모래시계', scope: 'laner', enabled: true },
        { itemId: 2420, itemName: '초시계', scope: 'laner', enabled: true }
      ],
      globalUltChampions: { ...Object.fromEntries(globalUltChampionList.map((c) => [c.id, true])), Vex: false }
    };
    expect(await calls('save_settings')).toEqual([{ settings: saved }]);
    expect(await callsSince(from)).toEqual([
      'save_settings [object Object]',
      'set_api_key anthropic_key sk-ant-new',
      'set_api_key riot_key RGAPI-new'
    ]);

    // The root reads the saved settings again: own keys need no login.
    expect(await page.locator('.auth-banner').count()).toBe(1);
    await answer('load_settings', { value: saved });
    await emit('settings-updated');
    await gone(page.locator('.auth-banner'));
  });

  it('7. settings with a keyring that answers nothing: a save deletes no key', async () => {
    await answer('get_api_key', { value: '' });
    const from = await mark();
    await page.getByRole('button', { name: '설정', exact: true }).click();
    const dialog = page.getByRole('dialog');
    await seeText(dialog.locator('.tab.active'), 'API 키');
    const keys = dialog.locator('input[type=password]');
    await expect.poll(() => keys.count()).toBe(3);
    expect(await keys.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(['', '', '']);
    await dialog.getByRole('button', { name: '저장' }).click();
    await gone(dialog);
    expect((await callsSince(from)).map((c) => c.split(' ')[0])).toEqual([
      'load_settings',
      'get_api_key',
      'get_api_key',
      'get_api_key',
      'save_settings'
    ]);
  });

  it('7. settings are modal for the keyboard', async () => {
    const gear = page.getByRole('button', { name: '설정', exact: true });
    const dialog = page.getByRole('dialog');
    const focusInDialog = () =>
      page.evaluate(() => document.querySelector('[role="dialog"]')!.contains(document.activeElement));
    await gear.focus();
    await page.keyboard.press('Enter');
    await dialog.locator('.tab-content').waitFor();
    expect(await focusInDialog()).toBe(true);
    // Tab and Shift+Tab go round inside, never to the buttons behind.
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab');
      expect(await focusInDialog()).toBe(true);
    }
    await page.keyboard.press('Escape');
    await gone(dialog);
    expect(await gear.evaluate((e) => e === document.activeElement)).toBe(true);
  });

  it('7. settings: a double click on the gear opens the dialog; one click on the backdrop closes it', async () => {
    const gear = page.getByRole('button', { name: '설정', exact: true });
    const dialog = page.getByRole('dialog');
    const { x, y } = center((await gear.boundingBox())!);
    await page.mouse.dblclick(x, y);
    await dialog.locator('.tab-content').waitFor();
    // The second click landed on the backdrop the first one opened.
    expect(await labelAt(x, y)).toBe('overlay');
    await page.waitForTimeout(100);
    expect(await dialog.count()).toBe(1);
    await page.mouse.click(x, y);
    await gone(dialog);
  });

  it('7. settings: Escape closes an open item list first, the dialog only after', async () => {
    const dialog = page.getByRole('dialog');
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await dialog.locator('.tab-content').waitFor();
    // An edit, then an item list opened and dismissed: the edit stays.
    await dialog.getByRole('tab', { name: '인게임 알림' }).click();
    const galio = dialog.locator('.champ-check', { hasText: '갈리오' }).locator('input');
    await galio.uncheck();
    const box = dialog.locator('.rule-card').first().locator('.item-input');
    await box.focus();
    await box.fill('존야');
    await page.clock.runFor(200);
    await dialog.locator('.item-dropdown').waitFor();
    await page.keyboard.press('Escape');
    await gone(dialog.locator('.item-dropdown'));
    expect(await dialog.count()).toBe(1);
    expect(await box.inputValue()).toBe(storedSettings.itemAlertRules![0].itemName);
    expect(await box.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await galio.isChecked()).toBe(false);
    // With no list open, Escape cancels the dialog.
    await page.keyboard.press('Escape');
    await gone(dialog);
  });

  it('7. settings: the frame stays where it is on every tab, so a click on a tab never lands on the backdrop', async () => {
    const dialog = page.getByRole('dialog');
    // The dialog, its tab bar and its footer, where they stand now.
    const frame = () =>
      Promise.all(['.dialog', '.dialog .tab-bar', '.dialog .dialog-footer'].map(async (s) => (await page.locator(s).boundingBox())!));

    // Loading, then a failed load: the frame of the tabs already.
    await answer('load_settings', { defer: true });
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await seeText(dialog.locator('.loading'), '설정 불러오는 중...');
    const first = await frame();
    expect(first[0].height).toBeLessThanOrEqual(0.92 * 780 + 0.5);
    await settle('load_settings', { reject: '설정 파일을 읽을 수 없습니다' });
    await seeText(dialog.locator('.load-error span'), '설정을 불러오지 못했습니다: 설정 파일을 읽을 수 없습니다');
    expect(await frame()).toEqual(first);

    await answer('load_settings', { value: { ...storedSettings, aiBackendMode: 'server', ttsProvider: 'humelo' } });
    await dialog.getByRole('button', { name: '다시 시도' }).click();
    await dialog.locator('.tab-content').waitFor();
    for (const tab of ['API 키', '브리핑', '인게임 알림', 'TTS', '프롬프트', '디버그']) {
      await dialog.getByRole('tab', { name: tab }).click();
      await seeText(dialog.locator('.tab.active'), tab);
      expect(await frame(), tab).toEqual(first);
      if (tab === 'TTS') {
        await dialog.locator('#tts-provider').selectOption('elevenlabs');
        await dialog.locator('#tts-voice').waitFor();
        expect(await frame(), 'TTS with ElevenLabs').toEqual(first);
      }
    }

    // An edit, a tab with little in it, then a click where the last tab was.
    const briefing = dialog.getByRole('tab', { name: '브리핑' });
    await briefing.click();
    const { x, y } = center((await briefing.boundingBox())!);
    await dialog.getByRole('button', { name: '20게임' }).click();
    await dialog.getByRole('tab', { name: '디버그' }).click();
    await seeText(dialog.locator('.tab.active'), '디버그');
    await page.mouse.click(x, y);
    await seeText(dialog.locator('.tab.active'), '브리핑');
    expect(await dialog.locator('.pill-active').first().innerText()).toBe('20게임');

    await dialog.getByRole('button', { name: '취소' }).click();
    await gone(dialog);
  });

  // Two item rules, the first with a box that Tab leaves in the middle of the tab.
  const twoRules = {
    ...storedSettings,
    itemAlertRules: [
      { itemId: 3157, itemName: '존야의 모래시계', scope: 'laner', enabled: true },
      { itemId: 3165, itemName: '모렐로노미콘', scope: 'team', enabled: true }
    ]
  };

  it('7. settings: Tab and Shift+Tab leave an open item list for the next control and go round the whole alerts tab', async () => {
    const dialog = page.getByRole('dialog');
    const rules = dialog.locator('.rule-card');
    const listOf = (rule: number) => rules.nth(rule - 1).locator('.item-dropdown');
    // The focused control, named by its label, title or text, a rule's
    // controls with the rule's number; "body" when nothing has the focus.
    const focused = () =>
      page.evaluate(() => {
        const a = document.activeElement;
        const d = document.querySelector('[role="dialog"]');
        if (!a || a === document.body) return 'body';
        if (!d?.contains(a)) return `outside the dialog: ${a.outerHTML.slice(0, 80)}`;
        const card = a.closest('.rule-card');
        const rule = card ? ` ${[...d.querySelectorAll('.rule-card')].indexOf(card) + 1}` : '';
        if (a.classList.contains('item-input')) return `box${rule}`;
        const name = a.getAttribute('aria-label') ?? a.getAttribute('title') ?? a.closest('label')?.textContent ?? a.textContent;
        return `${name?.trim()}${rule}`;
      });
    // One key, then the item list's blur delay: where the focus is now, and
    // whether the list of a box the key left was still open straight after it.
    const press = async (key: string) => {
      const from = await focused();
      await page.keyboard.press(key);
      const leftOpen = from.startsWith('box ') && (await listOf(Number(from.slice(4))).count()) > 0;
      await page.clock.runFor(200);
      const at = await focused();
      // A box that Tab comes to opens its list: the next key leaves an open list.
      if (at.startsWith('box ')) await listOf(Number(at.slice(4))).waitFor();
      return leftOpen ? `${at} (the list left open)` : at;
    };

    await answer('load_settings', { value: twoRules });
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await dialog.getByRole('tab', { name: '인게임 알림' }).click();
    await rules.first().locator('.item-input').focus();
    await listOf(1).waitFor();

    // Forwards from the first rule's box, once round: every stop inside the
    // dialog, each once, the footer before the dialog's ✕.
    const round: string[] = [];
    for (let i = 0; i < 100 && round.at(-1) !== 'box 1'; i++) round.push(await press('Tab'));
    expect(round.filter((at) => at.startsWith('body') || at.startsWith('outside'))).toEqual([]);
    expect(round.slice(0, 10)).toEqual([
      '이 규칙 삭제 1',
      '알림 대상 1',
      '이 규칙 활성화 2',
      'box 2',
      '이 규칙 삭제 2',
      '알림 대상 2',
      '+ 알림 규칙 추가',
      '취소',
      '저장',
      '설정 닫기'
    ]);
    expect(round.at(-1)).toBe('box 1');
    expect(new Set(round).size).toBe(round.length);

    // Backwards from 저장 to the first rule's box, and on out of its open list.
    await dialog.getByRole('button', { name: '저장' }).focus();
    const back: string[] = [];
    for (let i = 0; i < 10; i++) back.push(await press('Shift+Tab'));
    expect(back).toEqual([
      '취소',
      '+ 알림 규칙 추가',
      '알림 대상 2',
      '이 규칙 삭제 2',
      'box 2',
      '이 규칙 활성화 2',
      '알림 대상 1',
      '이 규칙 삭제 1',
      'box 1',
      '이 규칙 활성화 1'
    ]);

    await dialog.getByRole('button', { name: '취소' }).click();
    await gone(dialog);
  });

  it('7. settings: the last item rule opens its list in view at the end of the alerts tab', async () => {
    const dialog = page.getByRole('dialog');
    await answer('load_settings', { value: twoRules });
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await dialog.getByRole('tab', { name: '인게임 알림' }).click();
    const body = dialog.locator('.tab-content');
    const last = dialog.locator('.rule-card').last();
    await last.waitFor();
    await body.evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await last.locator('.item-input').click();
    const list = last.locator('.item-dropdown');
    await seeText(list.locator('.item-name').last(), '모렐로노미콘');
    // The whole list shows in the body, and the box it belongs to with it.
    const inside = (b: Box, outer: Box) => b.y >= outer.y - 0.5 && b.y + b.height <= outer.y + outer.height + 0.5;
    const bodyBox = (await body.boundingBox())!;
    const listBox = (await list.boundingBox())!;
    expect(inside(listBox, bodyBox), `list ${JSON.stringify(listBox)} in body ${JSON.stringify(bodyBox)}`).toBe(true);
    const box = (await last.locator('.item-input').boundingBox())!;
    expect(inside(box, bodyBox), `box ${JSON.stringify(box)} in body ${JSON.stringify(bodyBox)}`).toBe(true);
    await page.screenshot({ path: join(shots, '7-settings-last-rule-list.png') });

    await dialog.getByRole('button', { name: '취소' }).click();
    await gone(dialog);
  });

  it('7. settings: a rule added at the end of the alerts tab shows, and the button that added it stays in sight', async () => {
    const dialog = page.getByRole('dialog');
    await answer('load_settings', { value: twoRules });
    await page.getByRole('button', { name: '설정', exact: true }).click();
    await dialog.getByRole('tab', { name: '인게임 알림' }).click();
    const body = dialog.locator('.tab-content');
    const rules = dialog.locator('.rule-card');
    const add = dialog.getByRole('button', { name: '+ 알림 규칙 추가' });
    await rules.last().waitFor();
    await body.evaluate((e) => e.scrollTo(0, e.scrollHeight));
    // "shown" when the element lies whole inside the tab's body.
    const shown = async (element: Locator) => {
      const b = (await body.boundingBox())!;
      const r = (await element.boundingBox())!;
      const inside = r.y >= b.y - 0.5 && r.y + r.height <= b.y + b.height + 0.5;
      return inside ? 'shown' : `${JSON.stringify(r)} outside the body ${JSON.stringify(b)}`;
    };

    // A click, then Enter on the button, which keeps the focus: each adds
    // one empty rule, shown whole, with the button below it.
    for (const [way, count] of [['click', 3], ['Enter', 4]] as const) {
      if (way === 'click') await add.click();
      else await page.keyboard.press('Enter');
      await expect.poll(() => rules.count(), way).toBe(count);
      expect(await rules.last().locator('.item-input').inputValue(), way).toBe('');
      expect(await shown(rules.last()), `${way}: the new rule`).toBe('shown');
      expect(await add.evaluate((e) => e === document.activeElement), `${way}: the button's focus`).toBe(true);
      expect(await shown(add), `${way}: the button`).toBe('shown');
    }
    await page.screenshot({ path: join(shots, '7-settings-rule-added.png') });

    await dialog.getByRole('button', { name: '취소' }).click();
    await gone(dialog);
  });

  it('8. title bar buttons', async () => {
    await page.getByTitle('최소화').click();
    await page.getByTitle('닫기').click();
    const window = (await calls()).filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => c.cmd);
    expect(window).toEqual(['plugin:window|minimize', 'plugin:window|hide']);
    expect(await page.locator('[data-drag-region]').evaluateAll((els) => els.map((e) => e.className.split(' ')[0]))).toEqual([
      'titlebar',
      'left',
      'name'
    ]);
  });

  it('a game end clears the match-up at once', async () => {
    await emit('lcu-game-end');
    await seeText(page.locator('.titlebar .status'), '클라이언트 연결됨');
    await gone(page.locator('.gold-bar'));
    await gone(page.locator('.wr-bar'));
    expect(await page.locator('.intro-card').count()).toBe(1);
    expect(await page.locator('.briefing').count()).toBe(0);
  });
});
