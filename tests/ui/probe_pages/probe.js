// Pages that exercise the native bridge from inside the real web views. They
// report what they saw by requesting /__probe/<window>/<name>/<JSON value>:
// no such file exists, so the shell's debug log of the lookup carries it out.
"use strict";
const probe = (() => {
  const ipc = () => window.__LIRRA_IPC__;
  let windowLabel = "?";

  function report(name, value) {
    const path = "/__probe/" + windowLabel + "/" + name + "/" + encodeURIComponent(JSON.stringify(value));
    return fetch(path).then(() => undefined, () => undefined);
  }

  async function outcome(cmd, args) {
    try {
      return { ok: await ipc().invoke(cmd, args) };
    } catch (error) {
      return { err: error };
    }
  }

  // The event bridge module, as pages use it.
  async function listen(event, handler) {
    const h = ipc().transformCallback(handler);
    const n = await ipc().invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: h });
    return { n, unlisten: () => ipc().invoke("plugin:event|unlisten", { event, eventId: n }) };
  }

  async function body(path) {
    const response = await fetch(path);
    return { status: response.status, type: response.headers.get("Content-Type"), text: await response.text() };
  }

  async function sameBody(path, expected) {
    const [a, b] = await Promise.all([body(path), body(expected)]);
    return a.status === 200 && a.text === b.text && a.text.length > 0;
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  return { report, outcome, listen, body, sameBody, sleep, setWindow: (label) => (windowLabel = label) };
})();
