// The page's only way to the native side: the bridge the program puts into
// the page (window.__VARNOLOL__) before any of the page's scripts run.

import type { Received } from './events';
import type { CommandName, EventName } from './names';

export type Unlisten = () => Promise<unknown>;

export interface Bridge {
  invoke<T = unknown>(cmd: CommandName, args?: Record<string, unknown>): Promise<T>;
  listen<E extends EventName>(event: E, handler: (e: { payload: Received<E> }) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VARNOLOL__?: Bridge;
  }
}

// The program's bridge, taken once by the page's route (components get it
// from the context); outside the program every call is refused.
export function nativeBridge(): Bridge {
  const native = typeof window === 'undefined' ? undefined : window.__VARNOLOL__;
  if (native) return native;
  const missing = () => Promise.reject('바노롤 프로그램 밖에서는 사용할 수 없습니다.');
  return { invoke: missing, listen: missing };
}

// A rejection's message as the page shows it: the text itself, unchanged.
export function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
