// Every command the page invokes and every event it listens to, by the names
// the native side uses. The bridge accepts no other name.

export const commands = [
  'auth_status',
  'load_settings',
  'lcu_status',
  'request_login_code',
  'verify_login_code',
  'run_test_briefing',
  'replay_briefing',
  'download_and_apply_update',
  'get_gold_diff',
  'get_ddragon_version',
  'normalize_champion_key',
  'player_role_tags',
  'save_settings',
  'get_api_key',
  'set_api_key',
  'delete_api_key',
  'get_default_prompts',
  'search_items',
  'get_item_companions',
  'backend_credit_balance',
  'create_checkout_url',
  'logout',
  'preview_tts'
] as const;

// The window shell's own commands that the page uses.
export const shellCommands = [
  'plugin:window|minimize',
  'plugin:window|hide',
  'plugin:app|version',
  'plugin:opener|open_url'
] as const;

export const events = [
  'settings-updated',
  'lcu-connected',
  'lcu-disconnected',
  'lcu-game-start',
  'lcu-game-end',
  'lcu-champ-select',
  'lcu-summoner-info',
  'briefing-state',
  'briefing-ready',
  'players-collected',
  'win-rate',
  'game-alert',
  'log-message',
  'error-occurred',
  'tts-audio-chunk',
  'update-available',
  'update-download-progress'
] as const;

export type CommandName = (typeof commands)[number] | (typeof shellCommands)[number];
export type EventName = (typeof events)[number];
