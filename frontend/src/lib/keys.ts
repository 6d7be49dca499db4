// How the page reads keys and clicks the same in every engine.

// Tab, forwards or backwards. WebKitGTK hands a real Shift+Tab (the key
// ISO_Left_Tab) to the page as key "Unidentified" with code "Tab".
export const isTab = (e: KeyboardEvent): boolean => e.key === 'Tab' || e.code === 'Tab';

// The second (or later) click of a double click. A backdrop or a close
// button that a first click has just put under the pointer ignores it.
export const isRepeatClick = (e: MouseEvent): boolean => e.detail > 1;
