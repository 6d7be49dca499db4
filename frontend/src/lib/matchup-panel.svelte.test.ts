import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import MatchupPanel from './components/MatchupPanel.svelte';
import { pageContext } from './context';
import { introCards } from './matchup';
import { PageState } from './page-state.svelte';
import { FakeBridge, settle } from './testing/fake-bridge';

describe('introduction', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // A card every 4 s for as long as the program runs: the panel must hold
  // only the timers that are still live, not one more per round.
  it('turns a card every 4 s and holds only its live timers', async () => {
    const target = document.createElement('div');
    const panel = mount(MatchupPanel, {
      target,
      context: pageContext(new FakeBridge({ get_ddragon_version: '15.1.1' }), new PageState())
    });
    flushSync();
    await vi.advanceTimersByTimeAsync(0);
    await settle;
    const rounds = 25;
    await vi.advanceTimersByTimeAsync(rounds * 4000 + 500);
    flushSync();
    expect(target.querySelector('.intro-text')!.textContent).toBe(introCards[rounds % introCards.length].text);
    expect(vi.getTimerCount()).toBe(2); // the two rounds; no fade pending

    const cleared = [vi.spyOn(globalThis, 'clearInterval'), vi.spyOn(globalThis, 'clearTimeout')];
    unmount(panel);
    const handed = cleared.flatMap((spy) => spy.mock.calls.map(([t]) => t)).filter((t) => t !== undefined);
    expect(handed.length).toBeLessThanOrEqual(3);
    expect(vi.getTimerCount()).toBe(0);
  });
});
