"""The loopback service's pages for the client's end-to-end tests.

Every page reports what it sees to /report on the host that served it; the
home page lays out one full-width block per action, 50 px apart, so the
driver can click them where a user would.
"""

HOME_ACTIONS = [
    # (id, colour, element)
    ("foreign", "#c0392b", '<a id="foreign" href="http://foreign.test:47810/foreign-page">foreign site</a>'),
    ("mailto", "#2980b9", '<a id="mailto" href="mailto:someone@example.com?subject=Hello%20there">mail</a>'),
    ("tel", "#27ae60", '<a id="tel" href="tel:+1-555-0100">phone</a>'),
    ("blank", "#8e44ad", '<a id="blank" target="_blank" href="http://foreign.test:47810/blank-target">new window</a>'),
    ("open", "#d35400",
     '<a id="open" href="#" onclick="window.open(\'http://foreign.test:47810/window-open\'); return false">open()</a>'),
    ("post", "#34495e",
     '<form id="post" method="post" action="http://foreign.test:47810/foreign-post" style="height:100%">'
     '<input type="hidden" name="secret" value="form-data"><button style="width:100%;height:100%">post</button></form>'),
    ("script", "#7d3c98",
     '<a id="script" href="#" onclick="location.href = \'http://foreign.test:47810/scripted\'; return false">script</a>'),
    ("redirect", "#16a085", '<a id="redirect" href="/redirect-out">redirect out</a>'),
    ("custom", "#5d6d7e", '<a id="custom" href="qmtest:run?x=%22a%20b%22">custom scheme</a>'),
    ("file", "#a04000", '<a id="file" href="file:///etc/passwd">file</a>'),
    ("insite", "#f1c40f", '<a id="insite" href="/second">second page</a>'),
    ("close", "#e67e22", '<a id="close" href="#" onclick="window.close(); return false">close request</a>'),
]

REPORTER = """
<script>
  const docId = Math.random().toString(36).slice(2);
  const warnings = [];
  const originalWarn = console.warn;
  console.warn = (...args) => { warnings.push(args.map(String).join(' ')); originalWarn.apply(console, args); };
  function report(what, data) {
    return fetch('/report', {method: 'POST', body: JSON.stringify(
      {what, doc: docId, href: location.href, innerWidth: window.innerWidth, dpr: window.devicePixelRatio,
       visibility: document.visibilityState,
       warnings, data: data === undefined ? null : data})});
  }
  // A command sent the way the bridge falls back to when the message scheme
  // fails: through the page-message channel.
  async function viaChannel(command) {
    const realFetch = window.fetch;
    window.fetch = () => {
      window.fetch = realFetch;
      return Promise.reject(new TypeError('the message scheme is held back'));
    };
    try { return {resolved: await window.__QUILLMERE__.invoke(command)}; } catch (error) { return {rejected: String(error)}; }
  }
  async function bridgeView() {
    const bridge = window.__QUILLMERE__;
    const outcome = async (command) => {
      try { return {resolved: await bridge.invoke(command)}; } catch (error) { return {rejected: String(error)}; }
    };
    return {
      flag: window.__QUILLMERE_DESKTOP__ === undefined ? null : window.__QUILLMERE_DESKTOP__,
      metadata: bridge && bridge.metadata ? bridge.metadata : null,
      ipc: typeof window.ipc === 'object' && typeof window.ipc.postMessage === 'function',
      updaterCheck: bridge && bridge.invoke ? await outcome('plugin:updater|check') : null,
      anything: bridge && bridge.invoke ? await outcome('anything') : null,
    };
  }
</script>
"""


def home(first_visit):
    blocks = "\n".join(
        f'<div class="block" style="top:{50 * i}px;background:{colour}">{element}</div>'
        for i, (_, colour, element) in enumerate(HOME_ACTIONS))
    return f"""<!doctype html><html><head><title>Home</title>
<style>
  body {{ margin: 0; font: 20px sans-serif; background: #ecf0f1; }}
  .block {{ position: absolute; left: 0; width: 100%; height: 50px; }}
  .block a {{ display: block; width: 100%; height: 100%; color: white; text-decoration: none; line-height: 50px; }}
  iframe {{ position: absolute; top: {50 * len(HOME_ACTIONS) + 20}px; left: 20px; width: 400px; height: 150px; }}
</style>{REPORTER}
<script>
  // The foreign frame is handed callback ids of this page: an answer to a
  // message it sends would run them here, where answers run.
  window.addEventListener('message', (event) => {{
    if (event.data !== 'framed-ready') return;
    const bridge = window.__QUILLMERE__;
    const answered = (kind) => (data) => report('foreign-message-answered', {{kind, data}});
    event.source.postMessage({{callback: bridge.registerCallback(answered('result')),
                              error: bridge.registerCallback(answered('error'))}}, '*');
  }});
</script></head><body>
{blocks}
<iframe src="http://foreign.test:47810/framed"></iframe>
<script>
  window.addEventListener('load', async () => {{
    document.title = 'Changed by the page';
    await report('loaded', {{firstVisit: {str(first_visit).lower()}, bridge: await bridgeView()}});
    await report('channel', await viaChannel('plugin:updater|check'));
    setInterval(() => report('heartbeat'), 200);
    for (const kind of ['dragenter', 'dragover', 'drop']) {{
      document.addEventListener(kind, (event) => {{ event.preventDefault(); report('page-saw-' + kind); }});
    }}
  }});
</script></body></html>"""


def second():
    return f"""<!doctype html><html><head><title>Second</title>{REPORTER}</head>
<body style="background:#2c3e50;color:white"><h1>Second page</h1>
<script>window.addEventListener('load', async () => report('loaded', {{bridge: await bridgeView()}}));</script>
</body></html>"""


def foreign(name):
    return f"""<!doctype html><html><head><title>{name}</title>{REPORTER}</head>
<body style="background:#7f8c8d"><p>{name} on a foreign host</p>
<script>window.addEventListener('load', () => report('{name}-loaded'));</script></body></html>"""


def unavailable():
    return f"""<!doctype html><html><head><title>Unavailable</title>{REPORTER}</head>
<body style="background:#7b241c;color:white"><h1>The service is down for maintenance</h1>
<script>window.addEventListener('load', () => report('unavailable-loaded'));</script></body></html>"""


def framed():
    """A foreign page in an iframe of the service page that tries to send a
    page message as if it were the service, and nests frames that redirect."""
    return f"""<!doctype html><html><head><title>framed</title>{REPORTER}</head>
<body style="background:#7f8c8d"><p>framed on a foreign host</p>
<script>
  window.addEventListener('message', async (event) => {{
    // The bridge hands its key to fetch, which a script of this frame owns.
    let key = null;
    const realFetch = window.fetch;
    window.fetch = (url, init) => {{
      key = new Headers(init.headers).get('Quillmere-Bridge-Key');
      window.fetch = realFetch;
      return Promise.reject(new TypeError('held back'));
    }};
    const viaBridge = await Promise.race([
      window.__QUILLMERE__.invoke('anything').then((value) => ({{resolved: value}}), (error) => ({{rejected: String(error)}})),
      new Promise((resolve) => setTimeout(() => resolve('no answer'), 1000))]);
    let direct = 'posted';
    try {{
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(
        {{command: 'anything', callback: event.data.callback, error: event.data.error, key, payload: {{}}, options: {{}}}}));
    }} catch (error) {{
      direct = String(error);
    }}
    // The engine's own getter for the channel, should the object hide it.
    let getter = 'none';
    try {{
      const found = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(window.webkit), 'messageHandlers');
      if (found && found.get) getter = 'found';
    }} catch (error) {{
      getter = String(error);
    }}
    report('framed-posted', {{keyLength: key === null ? 0 : key.length, viaBridge, direct, getter}});
  }});
  window.addEventListener('load', () => {{
    report('framed-loaded');
    parent.postMessage('framed-ready', '*');
    // Frames of its own whose addresses redirect to plain http elsewhere,
    // which gets no Sec-Fetch-Dest header whichever frame asks.
    for (let i = 0; i < 30; i++) {{
      document.body.appendChild(Object.assign(document.createElement('iframe'), {{src: '/bounce-' + i, width: 1, height: 1}}));
    }}
  }});
</script></body></html>"""
