// A bridge for the page's unit tests: answers from a table (an Error rejects
// with its message, a function is called with the arguments and may return
// a promise), records every call and lets the test emit events.
import type { Bridge } from '../bridge';
import type { Received } from '../events';
import type { CommandName, EventName } from '../names';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeBridge implements Bridge {
  calls: [string, Record<string, unknown> | undefined][] = [];
  handlers = new Map<string, ((e: { payload: unknown }) => void)[]>();
  unlistened: string[] = [];
  constructor(public answers: Partial<Record<CommandName, Answer>> = {}) {}
  async invoke<T>(cmd: CommandName, args?: Record<string, unknown>): Promise<T> {
    this.calls.push([cmd, args]);
    let answer = this.answers[cmd];
    if (typeof answer === 'function') answer = await answer(args ?? {});
    if (answer instanceof Error) throw answer.message;
    return answer as T;
  }
  async listen<E extends EventName>(event: E, handler: (e: { payload: Received<E> }) => void) {
    this.calls.push(['listen', { event }]);
    const list = this.handlers.get(event) ?? [];
    list.push(handler as (e: { payload: unknown }) => void);
    this.handlers.set(event, list);
    return async () => void this.unlistened.push(event);
  }
  // Any payload, also one the native side never writes: the page reads them forgivingly.
  emit(event: EventName, payload: unknown = null) {
    for (const h of this.handlers.get(event) ?? []) h({ payload });
  }
  commands() {
    return this.calls.filter(([c]) => c !== 'listen').map(([c, a]) => (a ? [c, a] : [c]));
  }
}

// Lets every promise that is already settled run its reactions.
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
