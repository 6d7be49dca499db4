import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ItemRuleSearch, itemIconUrl, type ItemInfo } from './item-rules.svelte';
import type { CommandName } from './names';
import { setChampion, watchesChampion, type ItemAlertRule, type Settings } from './settings';
import { FakeBridge, settle, type Answer } from './testing/fake-bridge';
import { defaultSettings } from './testing/settings';

const item = (itemId: number, itemName: string, gold = 3000): ItemInfo => ({ itemId, itemName, gold, iconUrl: '' });
const zhonya = item(3157, '존야의 모래시계');
const stopwatch = item(2420, '초시계');
const rule = (itemId: number, itemName: string, scope = 'laner'): ItemAlertRule => ({ itemId, itemName, scope, enabled: true });

function tab(rules: ItemAlertRule[], answers: Partial<Record<CommandName, Answer>> = {}) {
  const settings: Settings = { ...defaultSettings(), itemAlertRules: rules };
  const bridge = new FakeBridge({
    search_items: ({ query }: Record<string, unknown>) => (query === '' ? [item(-1, '★ 모든 코어템 (완성 아이템 전체)', 0)] : [zhonya]),
    get_item_companions: ({ itemId }: Record<string, unknown>) => (itemId === 3157 ? [stopwatch] : itemId === 2420 ? [zhonya] : []),
    get_ddragon_version: '15.20.1',
    ...answers
  });
  return { settings, bridge, search: new ItemRuleSearch(() => settings, bridge) };
}
const searches = (bridge: FakeBridge) => bridge.commands().filter(([c]) => c === 'search_items');

describe('item search box', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts from the rules\' names', () => {
    const { search } = tab([rule(3157, '존야의 모래시계'), rule(0, '')]);
    expect(search.boxes).toEqual(['존야의 모래시계', '']);
  });

  it('searches 200 ms after the last keystroke, with the trimmed text', async () => {
    const { bridge, search } = tab([rule(0, '')]);
    for (const text of ['ㅈ', '조', '존', '존야 ']) {
      search.input(0, text);
      await vi.advanceTimersByTimeAsync(150);
    }
    expect(searches(bridge)).toEqual([]);
    expect(search.active).toBe(0);
    await vi.advanceTimersByTimeAsync(49);
    expect(searches(bridge)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches(bridge)).toEqual([['search_items', { query: '존야' }]]);
    expect(search.results).toEqual([zhonya]);
    expect(search.boxes).toEqual(['존야 ']);
    expect(search.rules[0]).toEqual(rule(0, ''));
  });

  it('a blank box searches at once with an empty text, replacing a pending search', async () => {
    const { bridge, search } = tab([rule(0, '')]);
    search.input(0, '존야');
    search.input(0, '  ');
    await vi.advanceTimersByTimeAsync(0);
    expect(searches(bridge)).toEqual([['search_items', { query: '' }]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches(bridge)).toHaveLength(1);
  });

  it('focus searches at once without cancelling a pending search', async () => {
    const { bridge, search } = tab([rule(0, ''), rule(0, '')]);
    search.input(0, '존야');
    search.focus(1);
    expect(search.active).toBe(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(searches(bridge)).toEqual([
      ['search_items', { query: '' }],
      ['search_items', { query: '존야' }]
    ]);
  });

  it('leaving without a pick puts the name back after 200 ms', async () => {
    const { search } = tab([rule(3157, '존야의 모래시계')]);
    search.focus(0);
    search.input(0, '팔목');
    await vi.advanceTimersByTimeAsync(200);
    search.blur(0);
    await vi.advanceTimersByTimeAsync(199);
    expect(search.boxes[0]).toBe('팔목');
    await vi.advanceTimersByTimeAsync(1);
    expect(search.boxes[0]).toBe('존야의 모래시계');
    expect([search.active, search.results]).toEqual([null, []]);
  });

  it('Escape closes an open list for good and puts the name back; with none open it is not taken', async () => {
    const { bridge, search } = tab([rule(3157, '존야의 모래시계'), rule(0, '')]);
    expect(search.dismiss(0)).toBe(false);
    search.focus(0);
    await vi.advanceTimersByTimeAsync(0);
    search.input(0, '팔');
    expect(search.dismiss(1)).toBe(false);
    expect(search.dismiss(0)).toBe(true);
    expect([search.boxes[0], search.active, search.results]).toEqual(['존야의 모래시계', null, []]);
    // The search the last keystroke had started does not open it again.
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches(bridge)).toEqual([['search_items', { query: '' }]]);
    expect(search.dismiss(0)).toBe(false);
  });

  it('leaving after a pick, or for another box, changes nothing', async () => {
    const { search } = tab([rule(0, ''), rule(0, '')]);
    search.focus(0);
    search.input(0, 'abc');
    search.blur(0);
    search.focus(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(search.boxes).toEqual(['abc', '']);
    expect(search.active).toBe(1);
  });

  it('failed searches keep the results and go to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge, search } = tab([rule(0, '')]);
    search.focus(0);
    await vi.advanceTimersByTimeAsync(0);
    bridge.answers.search_items = new Error('catalogue busy');
    search.input(0, '존');
    await vi.advanceTimersByTimeAsync(200);
    expect(search.results.map((r) => r.itemId)).toEqual([-1]);
    expect(error).toHaveBeenCalledWith('[AlertsTab] search_items 실패:', 'catalogue busy');
    error.mockRestore();
  });

  it('removing a rule above keeps the dropdown under its rule; removing that rule closes it', async () => {
    const { search } = tab([rule(3157, '존야의 모래시계'), rule(0, ''), rule(2420, '팔목 보호대')]);
    search.focus(1);
    search.input(1, '존');
    await vi.advanceTimersByTimeAsync(200);
    search.blur(1);
    search.remove(0);
    expect([search.active, search.boxes]).toEqual([0, ['존', '팔목 보호대']]);
    expect(search.results).not.toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect([search.active, search.boxes]).toEqual([null, ['', '팔목 보호대']]);

    search.focus(1);
    await vi.advanceTimersByTimeAsync(0);
    search.blur(1);
    search.remove(1);
    expect([search.active, search.results, search.boxes]).toEqual([null, [], ['']]);
    await vi.advanceTimersByTimeAsync(200);
    expect(search.boxes).toEqual(['']);
  });
});

describe('picking an item', () => {
  it.each([
    {
      name: 'adds its companion with the picked rule\'s scope',
      rules: [rule(0, '', 'team')],
      pick: zhonya,
      after: [rule(3157, '존야의 모래시계', 'team'), rule(2420, '초시계', 'team')]
    },
    {
      name: 'and the reverse',
      rules: [rule(0, '')],
      pick: stopwatch,
      after: [rule(2420, '초시계'), rule(3157, '존야의 모래시계')]
    },
    {
      name: 'a companion held by any rule is not added again',
      rules: [{ ...rule(2420, '팔목 보호대', 'team'), enabled: false }, rule(0, '')],
      pick: zhonya,
      after: [{ ...rule(2420, '팔목 보호대', 'team'), enabled: false }, rule(3157, '존야의 모래시계')]
    },
    {
      name: 'a category has none',
      rules: [rule(3157, '존야의 모래시계')],
      pick: item(-2, '★ 모든 흡혈/회복 아이템', 0),
      after: [rule(-2, '★ 모든 흡혈/회복 아이템')]
    }
  ])('$name', async ({ rules, pick, after }) => {
    const { bridge, search } = tab(rules);
    const i = rules.length - 1;
    search.focus(i);
    await settle();
    expect(search.results).not.toEqual([]);
    await search.pick(i, pick);
    expect(search.rules).toEqual(after);
    expect(search.boxes).toEqual(after.map((r) => r.itemName));
    expect(bridge.commands().at(-1)).toEqual(['get_item_companions', { itemId: pick.itemId }]);
    expect([search.active, search.results]).toEqual([null, []]);
  });

  it('companions without a name, and a failed request, add nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge, search } = tab([rule(0, ''), rule(0, '')], { get_item_companions: [item(2420, '')] });
    await search.pick(0, zhonya);
    bridge.answers.get_item_companions = new Error('boom');
    await search.pick(1, zhonya);
    expect(search.rules.map((r) => r.itemId)).toEqual([3157, 3157]);
    expect(error).toHaveBeenCalledWith('[AlertsTab] get_item_companions 실패:', 'boom');
    error.mockRestore();
  });

  it('counts rules added while the companions were on their way', async () => {
    let answer = (_: ItemInfo[]) => {};
    const { search } = tab([rule(0, '')], { get_item_companions: () => new Promise((r) => (answer = r)) });
    const picking = search.pick(0, zhonya);
    search.add();
    await settle();
    search.rules[1] = rule(2420, '팔목 보호대');
    answer([stopwatch]);
    await picking;
    expect(search.rules.map((r) => r.itemId)).toEqual([3157, 2420]);
  });
});

describe('item data version', () => {
  it.each([
    { answer: '15.20.1', version: '15.20.1' },
    { answer: '', version: '15.14.1' },
    { answer: new Error('x'), version: '15.14.1' }
  ])('answered $answer: icons from $version', async ({ answer, version }) => {
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    const { search } = tab([], { get_ddragon_version: answer });
    await search.loadVersion();
    expect(search.version).toBe(version);
    expect(itemIconUrl(3157, search.version)).toBe(`https://ddragon.leagueoflegends.com/cdn/${version}/img/item/3157.png`);
  });

  it.each([0, -1])('no icon for item %d', (id) => expect(itemIconUrl(id, '15.20.1')).toBe(''));
});

type Watched = Record<string, boolean> | null;

describe('global-ultimate champion grid', () => {
  it.each<{ name: string; map: Watched; id: string; checked: boolean; off: Watched; on: Watched }>([
    { name: 'empty map: all watched', map: {}, id: 'Vex', checked: true, off: { Vex: false }, on: { Vex: true } },
    { name: 'missing map', map: null, id: 'Shen', checked: true, off: { Shen: false }, on: { Shen: true } },
    {
      name: 'others kept, none added',
      map: { Vex: false, Galio: true },
      id: 'Vex',
      checked: false,
      off: { Vex: false, Galio: true },
      on: { Vex: true, Galio: true }
    }
  ])('$name', ({ map, id, checked, off, on }) => {
    expect(watchesChampion(map, id)).toBe(checked);
    const unchecked = setChampion(map, id, false);
    expect(unchecked).toEqual(off);
    expect(setChampion(unchecked, id, true)).toEqual(on);
    expect(unchecked).not.toBe(map);
  });
});
