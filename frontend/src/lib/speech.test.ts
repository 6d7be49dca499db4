import { beforeEach, describe, expect, it } from 'vitest';
import { SpeechQueue, type AudioLike, type SpeechEnv } from './speech';

// Audio elements that play until the test ends them.
class FakeAudio implements AudioLike {
  paused = false;
  private listeners: Record<string, (() => void)[]> = {};
  constructor(
    readonly url: string,
    private readonly refuse: boolean
  ) {}
  play() {
    return this.refuse ? Promise.reject(new Error('NotAllowedError')) : Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  addEventListener(type: string, fn: () => void) {
    (this.listeners[type] ??= []).push(fn);
  }
  fire(type: 'ended' | 'error') {
    for (const fn of this.listeners[type] ?? []) fn();
  }
}

class Harness implements SpeechEnv {
  state = 'LCU_CONNECTED';
  starts = 0;
  audios: FakeAudio[] = [];
  blobs = new Map<string, Blob>();
  revoked: string[] = [];
  refuse = new Set<number>(); // audio numbers whose play() is refused
  queue = new SpeechQueue(
    { state: () => this.state, setState: (s) => (this.state = s), started: () => this.starts++ },
    this
  );
  createAudio(url: string) {
    const audio = new FakeAudio(url, this.refuse.has(this.audios.length));
    this.audios.push(audio);
    return audio;
  }
  createObjectURL(blob: Blob) {
    const url = `blob:${this.blobs.size}`;
    this.blobs.set(url, blob);
    return url;
  }
  revokeObjectURL(url: string) {
    this.revoked.push(url);
  }
  // What the audio elements were given, as text and media type.
  async played() {
    return Promise.all(
      this.audios.map(async (a) => `${await this.blobs.get(a.url)!.text()}:${this.blobs.get(a.url)!.type}`)
    );
  }
}

const chunk = (text: string, index = 0, mimeType?: string, speech?: number) => ({
  base64: btoa(text),
  index,
  total: 9,
  mimeType,
  speech
});
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('SpeechQueue', () => {
  let h: Harness;
  beforeEach(() => {
    h = new Harness();
  });

  it('plays pieces in arrival order, each with its own media type', async () => {
    h.queue.push(chunk('three', 3, 'audio/mpeg'));
    h.queue.push(chunk('two', 2));
    expect(h.state).toBe('PLAYING');
    expect(h.starts).toBe(1);
    h.audios[0].fire('ended');
    await settle();
    h.audios[1].fire('ended');
    await settle();
    expect(await h.played()).toEqual(['three:audio/mpeg', 'two:audio/wav']);
    expect(h.revoked).toEqual(['blob:0', 'blob:1']);
    expect(h.state).toBe('LCU_CONNECTED');
    expect(h.queue.running).toBe(false);
  });

  it('skips a piece that does not decode or is refused, silently', async () => {
    h.refuse.add(0); // the first audio element made
    h.queue.push({ base64: '%%%not base64', index: 0 });
    h.queue.push(chunk('refused', 1));
    h.queue.push({ base64: ' aGk \n', index: 2 }); // "hi": white space and missing padding are fine
    await settle();
    expect(h.audios).toHaveLength(2);
    h.audios[1].fire('error');
    await settle();
    expect(await h.played()).toEqual(['refused:audio/wav', 'hi:audio/wav']);
    expect(h.state).toBe('LCU_CONNECTED');
  });

  it('stops at once and drops the rest of the stopped speech', async () => {
    h.queue.push(chunk('a0', 0, undefined, 7));
    h.queue.push(chunk('a1', 1, undefined, 7));
    h.queue.stop();
    await settle();
    expect(h.audios[0].paused).toBe(true);
    expect(h.revoked).toEqual(['blob:0']);
    expect(h.state).toBe('LCU_CONNECTED');
    expect(h.queue.running).toBe(false);

    h.queue.push(chunk('a2', 2, undefined, 7)); // late piece of the stopped speech
    expect(h.audios).toHaveLength(1);
    expect(h.state).toBe('LCU_CONNECTED');

    h.queue.push(chunk('b0', 0, undefined, 8)); // a new speech starts again
    expect(h.state).toBe('PLAYING');
    expect(await h.played()).toEqual(['a0:audio/wav', 'b0:audio/wav']);
  });

  // The backend numbers pieces by their place with empty ones counted, so a
  // speech may begin at index 1; and a queued speech stopped along with the
  // current one stays silent too.
  it.each([
    { name: 'a later speech that begins at index 1', first: 1 },
    { name: 'a later speech that begins at index 0', first: 0 }
  ])('a stop silences only its speeches: $name', async ({ first }) => {
    h.queue.push(chunk('a0', 0, undefined, 1));
    h.queue.push(chunk('b0', 0, undefined, 2)); // queued behind the first speech
    h.queue.stop();
    await settle();
    h.queue.push(chunk('a1', 1, undefined, 1));
    h.queue.push(chunk('b1', 1, undefined, 2));
    h.queue.push(chunk('c', first, undefined, 3));
    h.queue.push(chunk('d', first, undefined, 4));
    expect(h.state).toBe('PLAYING');
    h.audios[1].fire('ended');
    await settle();
    expect(await h.played()).toEqual(['a0:audio/wav', 'c:audio/wav', 'd:audio/wav']);
  });

  it('leaves a state set during playback alone', async () => {
    h.queue.push(chunk('x'));
    h.state = 'COLLECTING';
    h.audios[0].fire('ended');
    await settle();
    expect(h.state).toBe('COLLECTING');
  });

  it('a halt ends the wait; the loop then ends as usual', async () => {
    h.queue.push(chunk('x'));
    h.queue.push(chunk('y', 1));
    h.queue.halt();
    await settle();
    expect(h.audios).toHaveLength(1);
    expect(h.queue.pending).toBe(0);
    // The halt itself sets no state; the loop's own end returns from "PLAYING".
    expect(h.state).toBe('LCU_CONNECTED');
  });

  it('a piece arriving as the queue drains starts a new loop', async () => {
    h.queue.push(chunk('x'));
    h.audios[0].fire('ended');
    h.queue.push(chunk('y', 1));
    await settle();
    expect(h.audios).toHaveLength(2);
    expect(h.state).toBe('PLAYING');
  });
});
