// What the root hands down to every component through Svelte's context: the
// bridge to the native side and the page-wide state. Tests mount a component
// with `pageContext(...)` to give it a fake bridge and a state of their own.

import { getContext, setContext } from 'svelte';
import type { Bridge } from './bridge';
import type { PageState } from './page-state.svelte';

const bridgeKey = Symbol('bridge');
const pageKey = Symbol('page state');

export function setBridge(bridge: Bridge): Bridge {
  return setContext(bridgeKey, bridge);
}

export function useBridge(): Bridge {
  const bridge = getContext<Bridge | undefined>(bridgeKey);
  if (!bridge) throw new Error('no bridge in the context');
  return bridge;
}

export function setPageState(page: PageState): PageState {
  return setContext(pageKey, page);
}

export function usePageState(): PageState {
  const page = getContext<PageState | undefined>(pageKey);
  if (!page) throw new Error('no page state in the context');
  return page;
}

// The context map for `mount` (tests).
export function pageContext(bridge: Bridge, page?: PageState): Map<symbol, unknown> {
  const context = new Map<symbol, unknown>([[bridgeKey, bridge]]);
  if (page) context.set(pageKey, page);
  return context;
}
