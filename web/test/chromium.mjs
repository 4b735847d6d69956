// Headless Chromium driven through its DevTools protocol over a pipe (--remote-debugging-pipe:
// JSON messages ending in NUL, on file descriptors 3 and 4), with a fresh profile that is
// removed afterwards. No port is opened.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

export function chromiumPath() {
  return process.env.CHROMIUM || '/usr/bin/chromium';
}

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'vornic-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--remote-debugging-pipe', '--user-data-dir=' + profile,
    // The sandbox needs an unprivileged user; as root Chromium refuses to start without this.
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    'about:blank',
  ];
  // A process group of its own, so that its helper processes can be waited for at the end.
  const child = spawn(chromiumPath(), args,
                      {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true});
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];

  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffer = '';
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id !== undefined && pending.has(message.id)) {
        const {resolve, reject, method} = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(method + ': ' + message.error.message));
        else resolve(message.result);
      } else {
        for (const l of listeners) l(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  exited.then(() => {
    for (const {reject, method} of pending.values()) {
      reject(new Error(method + ': Chromium exited\n' + stderr));
    }
    pending.clear();
  });

  function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject, method});
      toBrowser.write(JSON.stringify(message) + '\0');
    });
  }

  function waitFor(predicate) {
    return new Promise((resolve) => {
      const l = (message) => {
        if (predicate(message)) {
          listeners.splice(listeners.indexOf(l), 1);
          resolve(message);
        }
      };
      listeners.push(l);
    });
  }

  // A page of its own: a session on a new target, with send() bound to it; `domains` are
  // enabled before the page loads (Page and Runtime always are).
  async function openPage(url, domains = []) {
    const {targetId} = await send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
    const page = {
      events: [], // every event of the page's session, in order
      send: (method, params) => send(method, params, sessionId),
      // The value of a page expression, awaited when it is a promise; a thrown error is thrown.
      async evaluate(expression) {
        const r = await send('Runtime.evaluate',
                             {expression, awaitPromise: true, returnByValue: true}, sessionId);
        if (r.exceptionDetails) {
          const d = r.exceptionDetails;
          throw new Error('in the page: ' + (d.exception ? d.exception.description : d.text));
        }
        return r.result.value;
      },
      // Polls a page expression until it is true (or the time runs out).
      async until(expression, seconds = 60) {
        const end = Date.now() + 1000 * seconds;
        while (!(await page.evaluate(expression))) {
          if (Date.now() > end) throw new Error('timed out waiting for: ' + expression);
          await new Promise((r) => setTimeout(r, 50));
        }
      },
    };
    listeners.push((m) => {
      if (m.sessionId === sessionId && m.method) page.events.push(m);
    });
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    for (const d of domains) await page.send(d);
    const loaded = waitFor((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId);
    await page.send('Page.navigate', {url});
    await loaded;
    return page;
  }

  async function close() {
    try {
      await Promise.race([send('Browser.close'), new Promise((r) => setTimeout(r, 5000))]);
    } catch (e) {
      // Already gone.
    }
    if (child.exitCode === null) child.kill();
    await exited;
    // Its helper processes may outlive the browser a moment, and write to the profile meanwhile.
    const groupAlive = () => {
      try {
        process.kill(-child.pid, 0);
        return true;
      } catch (e) {
        return false;
      }
    };
    for (let i = 0; i < 100 && groupAlive(); ++i) await new Promise((r) => setTimeout(r, 50));
    if (groupAlive()) process.kill(-child.pid, 'SIGKILL');
    rmSync(profile, {recursive: true, force: true, maxRetries: 5, retryDelay: 100});
  }

  return {send, openPage, close, stderr: () => stderr};
}
