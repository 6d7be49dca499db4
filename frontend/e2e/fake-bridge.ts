// The fake native side, put into the page before its scripts run: it answers
// invocations from a table, records them, and emits events on request.
//
// An answer is { value }, { reject: message }, { defer: true } (settled
// later with settle(cmd, answer)) or { byArg, values, otherwise? } (the value
// under the argument's text, else `otherwise` when given, else the argument
// itself); a list of answers is used in order, its last entry repeating.
// answer(cmd, answer) replaces a command's answers from the next call on.

export type Answer =
  | { value: unknown }
  | { reject: string }
  | { defer: true }
  | { byArg: string; values: Record<string, unknown>; otherwise?: unknown };
export type Answers = Record<string, Answer | Answer[]>;

export interface FakeState {
  calls: { cmd: string; args: Record<string, unknown> }[];
  answers: Answers;
  emit(event: string, payload?: unknown): void;
  settle(cmd: string, answer: Answer): void;
  answer(cmd: string, answer: Answer | Answer[]): void;
}

declare global {
  interface Window {
    __fake: FakeState;
  }
}

export function installFakeBridge(answers: Answers): void {
  const handlers = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const deferred = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }[]>();
  const used = new Map<string, number>();

  const settleWith = (
    answer: Answer,
    resolve: (v: unknown) => void,
    reject: (e: unknown) => void,
    args: Record<string, unknown> = {}
  ) => {
    if ('reject' in answer) reject(answer.reject);
    else if ('value' in answer) resolve(structuredClone(answer.value));
    else if ('byArg' in answer) {
      const key = String(args[answer.byArg]);
      const value = Object.hasOwn(answer.values, key)
        ? answer.values[key]
        : 'otherwise' in answer
          ? answer.otherwise
          : key;
      resolve(structuredClone(value));
    }
  };

  const fake: FakeState = {
    calls: [],
    answers,
    emit(event, payload = null) {
      for (const h of handlers.get(event) ?? []) h({ event, payload: structuredClone(payload) });
    },
    settle(cmd, answer) {
      const waiting = deferred.get(cmd)?.shift();
      if (waiting) settleWith(answer, waiting.resolve, waiting.reject);
    },
    answer(cmd, answer) {
      fake.answers[cmd] = answer;
      used.delete(cmd);
    }
  };

  function invoke(cmd: string, args?: Record<string, unknown>) {
    fake.calls.push({ cmd, args: structuredClone(args ?? {}) });
    return new Promise((resolve, reject) => {
      const entry = fake.answers[cmd];
      if (entry === undefined) return reject(`Command ${cmd} not found`);
      const list = Array.isArray(entry) ? entry : [entry];
      const n = used.get(cmd) ?? 0;
      used.set(cmd, n + 1);
      const answer = list[Math.min(n, list.length - 1)];
      if ('defer' in answer) {
        const queue = deferred.get(cmd) ?? [];
        queue.push({ resolve, reject });
        deferred.set(cmd, queue);
      } else {
        settleWith(answer, resolve, reject, args);
      }
    });
  }

  async function listen(event: string, handler: (e: { event: string; payload: unknown }) => void) {
    fake.calls.push({ cmd: 'listen', args: { event } });
    const set = handlers.get(event) ?? new Set();
    set.add(handler);
    handlers.set(event, set);
    return async () => void set.delete(handler);
  }

  Object.defineProperty(window, '__fake', { value: fake });
  Object.defineProperty(window, '__VARNOLOL__', { value: Object.freeze({ invoke, listen }) });
}
