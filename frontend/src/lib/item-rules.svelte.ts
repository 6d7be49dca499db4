// The alerts tab's item-purchase rules: one search box per rule with a shared
// dropdown, debounced item searches, and the companion items a pick adds.
// The rules live in the dialog's copy; the box texts and the dropdown belong
// to the tab and are dropped with it.

import type { Bridge } from './bridge';
import { DDRAGON_CDN, DEFAULT_DDRAGON_VERSION } from './player';
import type { ItemAlertRule, Settings } from './settings';

export interface ItemInfo {
  itemId: number;
  itemName: string;
  iconUrl?: string;
  gold?: number;
}

export const SEARCH_DELAY_MS = 200;
export const BLUR_DELAY_MS = 200;

export function itemIconUrl(itemId: number, version: string): string {
  return itemId > 0 ? `${DDRAGON_CDN}/cdn/${version}/img/item/${itemId}.png` : '';
}

export const newRule = (): ItemAlertRule => ({ itemId: 0, itemName: '', scope: 'laner', enabled: true });

export class ItemRuleSearch {
  results = $state.raw<ItemInfo[]>([]);
  active = $state<number | null>(null);
  boxes = $state<string[]>([]);
  version = $state(DEFAULT_DDRAGON_VERSION);

  private debounce: ReturnType<typeof setTimeout> | undefined;
  // Boxes being left, by rule index, each with its timer.
  private readonly leaving = new Set<{ index: number; timer: ReturnType<typeof setTimeout> }>();

  constructor(
    private readonly copy: () => Settings,
    private readonly bridge: Bridge
  ) {
    this.boxes = this.rules.map((r) => r.itemName ?? '');
  }

  get rules(): ItemAlertRule[] {
    return this.copy().itemAlertRules;
  }

  async loadVersion(): Promise<void> {
    try {
      const v = await this.bridge.invoke<string>('get_ddragon_version');
      if (typeof v === 'string' && v !== '') this.version = v;
    } catch (e) {
      console.error('[AlertsTab] get_ddragon_version 실패:', e);
    }
  }

  add(): void {
    this.rules.push(newRule());
    this.boxes.push('');
  }

  // Indices after the removed rule move up by one, the dropdown's and the
  // pending restores' with them.
  remove(i: number): void {
    this.rules.splice(i, 1);
    this.boxes.splice(i, 1);
    if (this.active === i) this.closeDropdown();
    else if (this.active !== null && this.active > i) this.active--;
    for (const entry of this.leaving) {
      if (entry.index > i) entry.index--;
      else if (entry.index === i) {
        clearTimeout(entry.timer);
        this.leaving.delete(entry);
      }
    }
  }

  // Every keystroke: one search 200 ms after the last one, at once for a blank box.
  input(i: number, text: string): void {
    this.boxes[i] = text;
    const query = text.trim();
    this.active = i;
    clearTimeout(this.debounce);
    this.debounce = setTimeout(() => void this.search(query), query === '' ? 0 : SEARCH_DELAY_MS);
  }

  focus(i: number): void {
    this.active = i;
    void this.search('');
  }

  // Leaving a box without a pick puts the rule's own name back.
  blur(i: number): void {
    const entry = {
      index: i,
      timer: setTimeout(() => {
        this.leaving.delete(entry);
        if (this.active !== entry.index) return;
        this.boxes[entry.index] = this.rules[entry.index]?.itemName ?? '';
        this.closeDropdown();
      }, BLUR_DELAY_MS)
    };
    this.leaving.add(entry);
  }

  // Escape in the box of rule i: an open dropdown closes, as a native list
  // does, and the box shows the rule's own name again. False when rule i had
  // no dropdown open, so that the key goes on to the dialog.
  dismiss(i: number): boolean {
    if (this.active !== i || this.results.length === 0) return false;
    clearTimeout(this.debounce);
    this.boxes[i] = this.rules[i]?.itemName ?? '';
    this.closeDropdown();
    return true;
  }

  async pick(i: number, item: ItemInfo): Promise<void> {
    const rule = this.rules[i];
    if (!rule) return;
    this.rules[i] = { ...rule, itemId: item.itemId, itemName: item.itemName };
    this.boxes[i] = item.itemName;
    this.closeDropdown();

    let companions: ItemInfo[] = [];
    try {
      const answer = await this.bridge.invoke<ItemInfo[]>('get_item_companions', { itemId: item.itemId });
      if (Array.isArray(answer)) companions = answer;
    } catch (e) {
      console.error('[AlertsTab] get_item_companions 실패:', e);
    }
    // Rules added or removed while waiting count too.
    const rules = this.rules;
    const held = new Set(rules.map((r) => r.itemId));
    const scope = rules[i]?.scope ?? rule.scope;
    for (const c of companions) {
      if (held.has(c.itemId) || !c.itemName) continue;
      rules.push({ itemId: c.itemId, itemName: c.itemName, scope, enabled: true });
      this.boxes.push(c.itemName);
      held.add(c.itemId);
    }
  }

  destroy(): void {
    clearTimeout(this.debounce);
    for (const entry of this.leaving) clearTimeout(entry.timer);
    this.leaving.clear();
  }

  private closeDropdown(): void {
    this.results = [];
    this.active = null;
  }

  // Answers are taken as they come: the last one to arrive is shown.
  private async search(query: string): Promise<void> {
    try {
      const list = await this.bridge.invoke<ItemInfo[]>('search_items', { query });
      this.results = Array.isArray(list) ? list : [];
    } catch (e) {
      console.error('[AlertsTab] search_items 실패:', e);
    }
  }
}
