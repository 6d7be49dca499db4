// The speech queue: pieces of audio from "tts-audio-chunk" play one after
// another in the order they arrive. While it plays the briefing state is
// "PLAYING"; when it runs dry or is stopped, "LCU_CONNECTED" again (unless
// another state was set meanwhile).

import type { EventPayload } from './events';

export interface AudioLike {
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: 'ended' | 'error', listener: () => void): void;
}

export interface SpeechEnv {
  createAudio(url: string): AudioLike;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

export interface SpeechHooks {
  state(): string;
  setState(state: string): void;
  // A loop starts: the first piece of some speech is about to play.
  started(): void;
}

// A "tts-audio-chunk" payload, read forgivingly. `speech` says which speech
// the piece belongs to: one number per speech, given by the native side.
// Pieces without it belong to no speech a stop can name.
export type SpeechChunk = Partial<EventPayload<'tts-audio-chunk'>>;

export const browserSpeechEnv: SpeechEnv = {
  createAudio: (url) => new Audio(url),
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url)
};

// The forgiving Base64 decoding of web pages (white space ignored, padding
// optional); throws on anything else.
export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

interface Piece {
  base64: string;
  mimeType: string;
  speech: number | null;
}

export class SpeechQueue {
  private queue: Piece[] = [];
  private loop = 0; // the running loop's number; 0 while none runs
  private loops = 0;
  private current: AudioLike | null = null;
  private currentSpeech: number | null = null;
  private endWait: (() => void) | null = null;
  // The speeches the user stopped: their later pieces are dropped.
  private readonly stopped = new Set<number>();

  constructor(
    private readonly hooks: SpeechHooks,
    private readonly env: SpeechEnv = browserSpeechEnv
  ) {}

  get running(): boolean {
    return this.loop !== 0;
  }

  get pending(): number {
    return this.queue.length;
  }

  push(chunk: SpeechChunk): void {
    if (typeof chunk.base64 !== 'string') return;
    const speech = typeof chunk.speech === 'number' ? chunk.speech : null;
    if (speech !== null && this.stopped.has(speech)) return;
    const mimeType = typeof chunk.mimeType === 'string' && chunk.mimeType !== '' ? chunk.mimeType : 'audio/wav';
    this.queue.push({ base64: chunk.base64, mimeType, speech });
    void this.play();
  }

  async play(): Promise<void> {
    if (this.loop !== 0) return;
    const loop = ++this.loops;
    this.loop = loop;
    this.hooks.setState('PLAYING');
    this.hooks.started();
    while (this.queue.length > 0) {
      const piece = this.queue.shift()!;
      await this.playPiece(piece);
      if (this.loop !== loop) break;
    }
    if (this.loop === loop) this.loop = 0;
    // A loop started after a halt owns the state from here.
    if (this.loop === 0 && this.hooks.state() === 'PLAYING') this.hooks.setState('LCU_CONNECTED');
  }

  // Empties the queue and silences the current piece; the state is left alone.
  halt(): void {
    this.queue = [];
    this.loop = 0;
    this.current?.pause();
    this.current = null;
    this.currentSpeech = null;
    const end = this.endWait;
    this.endWait = null;
    end?.();
  }

  // The user's stop: also drops what is still to come of the speeches it
  // silenced; other speeches play as usual.
  stop(): void {
    for (const piece of [{ speech: this.currentSpeech }, ...this.queue])
      if (piece.speech !== null) this.stopped.add(piece.speech);
    this.halt();
    if (this.hooks.state() === 'PLAYING') this.hooks.setState('LCU_CONNECTED');
  }

  // Plays one piece; settles when it has ended, failed or been refused.
  private playPiece(piece: Piece): Promise<void> {
    this.current?.pause();
    this.current = null;
    this.currentSpeech = null;
    this.endWait?.();
    this.endWait = null;

    let bytes: Uint8Array<ArrayBuffer>;
    try {
      bytes = decodeBase64(piece.base64);
    } catch {
      return Promise.resolve();
    }
    return new Promise<void>((resolve) => {
      let url: string | null = null;
      let audio: AudioLike | null = null;
      let settled = false;
      const end = () => {
        if (settled) return;
        settled = true;
        if (url !== null) this.env.revokeObjectURL(url);
        if (this.current === audio) {
          this.current = null;
          this.currentSpeech = null;
        }
        if (this.endWait === end) this.endWait = null;
        resolve();
      };
      try {
        url = this.env.createObjectURL(new Blob([bytes], { type: piece.mimeType }));
        audio = this.env.createAudio(url);
        this.current = audio;
        this.currentSpeech = piece.speech;
        this.endWait = end;
        audio.addEventListener('ended', end);
        audio.addEventListener('error', end);
        audio.play().catch(end);
      } catch {
        end();
      }
    });
  }
}
