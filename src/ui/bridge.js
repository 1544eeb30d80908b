// The page side of the bridge to the native shell, injected at document
// start into every page of the application's own scheme.
(function () {
  "use strict";
  if (window.__LIRRA_IPC__) return;

  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lirra;
  // This page load's own name. Invocation ids start again in every load, and
  // an answer to an earlier load of this view may still be on its way: the
  // native side addresses every script to the load that asked, and scripts
  // for another load are ignored.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, "0")).join("");
  const pending = new Map(); // invocation id -> {resolve, reject}
  const callbacks = new Map(); // callback number -> {fn, once}
  const subscriptions = new Map(); // event name -> Map(subscription number -> callback number)
  let lastInvocation = 0;
  let lastCallback = 0;

  function invoke(cmd, args = {}, options) {
    void options; // carried for callers that pass them; the native side needs none
    return new Promise((resolve, reject) => {
      if (!channel) {
        reject("the native bridge is not available");
        return;
      }
      let argsText;
      try {
        argsText = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = ++lastInvocation;
      pending.set(id, { resolve, reject });
      // JSON text never holds a raw newline, so the first one ends the header.
      channel.postMessage(JSON.stringify({ id, cmd: String(cmd), page }) + "\n" + argsText);
    });
  }

  function transformCallback(fn, once = false) {
    const number = ++lastCallback;
    callbacks.set(number, { fn, once: Boolean(once) });
    return number;
  }

  function runCallback(number, value) {
    const entry = callbacks.get(number);
    if (!entry) return;
    if (entry.once) callbacks.delete(number);
    try {
      entry.fn(value);
    } catch (error) {
      console.error(error);
    }
  }

  function answer(to, id, ok, value) {
    if (to !== page) return;
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value);
    else entry.reject(value);
  }

  function subscribe(to, event, subscription, handler) {
    if (to !== page) return;
    if (!subscriptions.has(event)) subscriptions.set(event, new Map());
    subscriptions.get(event).set(subscription, handler);
  }

  function unsubscribe(to, event, subscription) {
    if (to !== page) return;
    const byNumber = subscriptions.get(event);
    if (byNumber) byNumber.delete(subscription);
  }

  function emit(event, payload) {
    const byNumber = subscriptions.get(event);
    if (!byNumber) return;
    for (const [subscription, handler] of Array.from(byNumber)) {
      runCallback(handler, { event, id: subscription, payload });
    }
  }

  Object.defineProperty(window, "__LIRRA_IPC__", {
    value: Object.freeze({
      invoke,
      transformCallback,
      __answer: answer,
      __emit: emit,
      __subscribe: subscribe,
      __unsubscribe: unsubscribe,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
