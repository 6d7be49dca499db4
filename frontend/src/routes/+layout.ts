// The page runs only inside the program's web view: no server rendering and
// nothing prerendered but the fallback document.
export const ssr = false;
export const prerender = false;
