// The settings dialog's state and actions: loading the copy and the keys,
// the status line, saving, the top-up page and logout. The dialog's
// components only lay it out; the tabs edit `settings` in place.

import { messageOf, type Bridge } from './bridge';
import {
  ALERTS_TAB,
  CHECKING_CREDITS,
  CREDITS_FAILED,
  PROMPT_TAB,
  blankPromptMessage,
  blankPromptMode,
  creditText,
  keyAccounts,
  keyWrites,
  numberFieldProblem,
  withGlobalUltChampions,
  type ApiKeys,
  type PromptMode,
  type Settings
} from './settings';

export interface Status {
  text: string;
  error: boolean;
}

export interface DialogHooks {
  onClose: () => void;
  onLogout: () => void;
}

const noKeys = (): ApiKeys => ({ anthropic: '', riot: '', humelo: '' });

export class SettingsEditor {
  settings = $state<Settings | null>(null);
  apiKeys = $state<ApiKeys>(noKeys());
  credit = $state(CHECKING_CREDITS);
  tab = $state(0);
  promptMode = $state<PromptMode>('mode1');
  loading = $state(false);
  loadError = $state<string | null>(null);
  saving = $state(false);
  status = $state.raw<Status | null>(null);

  // The key texts as loaded (and as last written): a save writes only the
  // fields that differ from these.
  private loadedKeys = noKeys();
  private statusTimer: ReturnType<typeof setTimeout> | undefined;
  private destroyed = false;

  constructor(
    private readonly hooks: DialogHooks,
    private readonly bridge: Bridge
  ) {}

  async loadAll(): Promise<void> {
    this.loading = true;
    this.loadError = null;
    try {
      // The tabs show the copy at once, while the keys are still coming.
      this.settings = await this.bridge.invoke<Settings>('load_settings');
      const keys = noKeys();
      for (const { field, account } of keyAccounts) {
        const value = await this.bridge.invoke<string>('get_api_key', { account });
        keys[field] = typeof value === 'string' ? value : '';
      }
      // The keyring may take its time (a locked one asks for its password): a
      // field typed into meanwhile keeps what was typed, and a save writes it.
      const shown = { ...keys };
      for (const { field } of keyAccounts) if (this.apiKeys[field] !== '') shown[field] = this.apiKeys[field];
      this.loadedKeys = { ...keys };
      this.apiKeys = shown;
      if (this.settings?.aiBackendMode === 'server') {
        try {
          this.credit = creditText(await this.bridge.invoke<number>('backend_credit_balance'));
        } catch {
          this.credit = CREDITS_FAILED;
        }
      } else {
        this.credit = '';
      }
      if (this.settings) withGlobalUltChampions(this.settings);
    } catch (e) {
      console.error('[SettingsDialog] loadAll 실패:', e);
      this.settings = null;
      this.loadError = `설정을 불러오지 못했습니다: ${messageOf(e)}`;
    } finally {
      this.loading = false;
    }
  }

  // A newer message replaces an older one together with its timer; with a
  // duration the message goes away by itself.
  setStatus(text: string, ms: number | null = 3000, error = false): void {
    clearTimeout(this.statusTimer);
    this.statusTimer = undefined;
    this.status = text === '' ? null : { text, error };
    if (ms !== null)
      this.statusTimer = setTimeout(() => {
        this.status = null;
        this.statusTimer = undefined;
      }, ms);
  }

  async saveAll(): Promise<void> {
    const settings = this.settings;
    if (!settings || this.saving) return;
    const blank = blankPromptMode(settings);
    if (blank) {
      this.tab = PROMPT_TAB;
      this.promptMode = blank;
      this.setStatus(blankPromptMessage(blank), null, true);
      return;
    }
    const number = numberFieldProblem(settings);
    if (number) {
      this.tab = ALERTS_TAB;
      this.setStatus(number, null, true);
      return;
    }
    this.saving = true;
    try {
      await this.bridge.invoke('save_settings', { settings: $state.snapshot(settings) });
      for (const write of keyWrites(this.loadedKeys, this.apiKeys)) {
        const field = keyAccounts.find((k) => k.account === write.account)!.field;
        if ('delete' in write) {
          await this.bridge.invoke('delete_api_key', { account: write.account }).catch(() => {});
          this.loadedKeys[field] = '';
        } else {
          await this.bridge.invoke('set_api_key', { account: write.account, value: write.value });
          this.loadedKeys[field] = write.value;
        }
      }
    } catch (e) {
      this.setStatus(`오류: ${messageOf(e)}`, null, true);
      return;
    } finally {
      this.saving = false;
    }
    // A save outlives a dialog closed meanwhile; its end must not close the
    // next one.
    if (!this.destroyed) this.hooks.onClose();
  }

  async openCheckout(): Promise<void> {
    try {
      const url = await this.bridge.invoke<string>('create_checkout_url', { amountKrw: 5000 });
      await this.bridge.invoke('plugin:opener|open_url', { url });
    } catch (e) {
      this.setStatus(`결제 페이지 오류: ${messageOf(e)}`, null, true);
    }
  }

  async logout(): Promise<void> {
    await this.bridge.invoke('logout').catch(() => {});
    this.hooks.onLogout();
  }

  close(): void {
    this.hooks.onClose();
  }

  destroy(): void {
    this.destroyed = true;
    clearTimeout(this.statusTimer);
  }
}
