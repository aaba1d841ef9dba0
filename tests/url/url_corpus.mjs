// The differential corpus for the URL parser: systematic combinations of
// the parts where URL parsers go wrong, plus a seeded random mix of the same
// parts. Deterministic: the same list on every run. Each case is
// [input, base or null].

const schemes = ["http", "HTTPS", "hTtP", "ws", "wss", "ftp", "file", "FILE", "sc", "web+demo", "a1+-.z",
  "mailto", "MAILTO", "tel", "about", "data", "javascript", "blob", "1http", "ht tp", "h_t"];

const hosts = [
  "example.com", "EXAMPLE.COM", "quillmere.com", "www.quillmere.com", "quillmere.com.", "QUILLMERE.COM",
  "evilquillmere.com", "quillmere.com.evil.net", "sub.quillmere.com", "a..b", ".", "..", "", " ", "ex ample",
  "ex%41mple", "%zz", "%25", "%2e", "a%2Eb", "xn--fa-hia.de", "faß.de", "FASS.de", "Ⅷ.com", "ＥＸＡＭＰＬＥ．ｃｏｍ",
  "a。b", "例子.测试", "пример.рф", "a\u200db.com", "a\u200cb.com", "\u0915\u094d\u200d\u0937.in",
  "\u0628\u200c\u0628.com", "\u0628\u200c.com", "ab--c.com", "-abc-.com", "xn--", "xn--a", "xn--abc-",
  "XN--FA-HIA.DE", "xn--zca.com", "xn--Zca.com", "xn--ls8h.la", "xn--xn--abc-.com", "xn--a-ecp.ru",
  "1.2.3.4", "0x7f.1", "0177.0.0.1", "0x7F.0x0.0x0.0x1", "4294967295", "4294967296", "1.2.3.4.5", "1.2.3.",
  "1.2.3.4.", "0x", "0X", "09", "1.09", "foo.09", "foo.0x", "foo.0x1g", "foo.1", "1.256", "256.1",
  "0.0.0.0", "00000000000001", "0x100000000", "1..2", "[::1]", "[::]", "[1:2:3:4:5:6:7:8]",
  "[1:2:3:4:5:6:7:8:9]", "[::1.2.3.4]", "[::ffff:1.2.3.4]", "[1::2::3]", "[:1]", "[1:]", "[0:0:0:0:0:0:0:1]",
  "[1:0:0:2:0:0:0:3]", "[1:0:0:2::3:0]", "[::1.2.3]", "[::1.2.3.256]", "[::01.2.3.4]", "[v1.x]", "[::1",
  "::1]", "[FFFF::ABCD]", "[0::0:0:0:0:0:0:0]", "a<b", "a^b", "a|b", "a%00b", "a\u0000b", "a\u007fb",
  "a\u001fb", "\u00ad", "soft\u00adhyphen.com", "ǅ.com", "\u05D0.com", "1a.\u05D0", "\u05D0.1a",
  "\u05D0\u0661\u0031.com", "\u0627\u0661.com", "\u05D0a.com", "\u0301a.com", "a\u0301.com", "é.com",
  "e\u0301.com", "\u1100\u1161.com", "\ud83d\ude00.com", "\ufffd.com", "a\ufeffb.com", "\u2488.com",
  "\u2024.com", "\u3002", "a.b.c.d.e.f", "localhost", "LOCALHOST", "localhost.", "a_b", "a*b", "a!b",
  "a$b&c'd(e)f+g,h;i=j", "a\"b", "a`b", "a{b}", "a~b", "a%20b", "%e4%be%8b.com", "%ef%bc%85%ef%bc%94%ef%bc%91",
  "%C3%9F.de", "%ff.com", "\u0130.com", "\u212a.com", "\u00df\u00df.com", "\u03c2.gr", "\u1e9e.de",
  "\u2F00.com", "\u{1d400}.com", "\u{e0001}.com", "\u{2ebf0}.com", "\u{1e030}.com", "\u1c89.com",
];

const authorities = ["", "u@", "u:p@", ":p@", "u:@", "@", "u@v@", "u:p:q@", "ü:ß@", "%40@", "u p@", "\u0000@"];
const ports = ["", ":", ":80", ":443", ":0", ":65535", ":65536", ":8080", ":080", ":1a", ":+1", ": 1", ":99999999999"];
const paths = ["", "/", "/a/b", "/a/./b", "/a/../b", "/a/%2e/b", "/a/%2E%2e/b", "/a/.%2e/b", "/../../x", "/./",
  "/..", "/.", "/a/..", "/a/.", "\\a\\b", "/a\\..\\b", "//x", "/a b", "/a%20b", "/a%zzb", "/é", "/\u{1f600}",
  "/a\"b<c>d`e{f}g^h|i", "/?", "/#", "/a?b#c", "/a?b c'd\"e<f>g#h i`j", "/C:/x", "/C|/x", "/c:", "/C:/../..",
  "/%00", "/\u0001", "/\u007f", "/a\u0009b", "/a\nb", "/a\rb", "?q=1&r=2", "#frag", "?é#é", "/a;b=c",
  "/a%2fb", "/a%5cb", "/~user/"];

const relatives = ["", "/", "//", "///", "////x", "x", "./x", "../x", "../../../../x", ".", "..", "?", "#", "?x",
  "#x", "x?y#z", "/x", "//h/x", "\\x", "\\\\h\\x", "http:x", "http:/x", "http:\\\\h\\x", "https:x", "file:x",
  "sc:x", "C:/x", "C|/x", "/C:/x", "//C:/x", "///C:/x", "..\\x", "%2e%2e/x", ".%2e/x", "x/%2e%2E", "  x  ",
  "\tx\n", "\u0000x", "x\u001f", "a:b", "a@b", "@x", ";x", "//u:p@h:81/x", "//[::1]/x", "//a b/", "?é", "#é",
  "mailto:x", "tel:1", "about:blank", "data:,x", "javascript:alert(1)", "blob:http://a/b", "web+demo:/x",
  "\u00e9", "\u{1f600}"];
const bases = ["http://example.com/a/b/c?q#f", "https://quillmere.com/", "file:///C:/dir/file", "file:///dir/file",
  "file://host/share/file", "sc://h/a/b", "sc:/a/b", "sc:opaque", "sc://h", "about:blank", "mailto:a@b",
  "data:text/plain,x", "http://[::1]:8080/x", "ws://h/a?x", "web+demo:/.//a/b"];

const specials = [
  // Tabs, newlines, C0 controls and spaces around and inside the input.
  " http://example.com/ ", "\u0000http://example.com/\u001f", "ht\ttp://ex\nample.com/pa\rth", "\thttp://a/\n",
  "http://a/\u0000", "http://a/ ", "http://a/?\u0000", "http://a/#\u0000", "http://a/# ", "http://a/? ",
  "http: //a", "http:/ /a", "http:\t//a", "http://\ta", "http://a\t.com", "\u00a0http://a/",
  // Slashes and backslashes.
  "http:a", "http:/a", "http:\\\\a\\b", "http:///a", "http:////a", "http:\\/a", "sc:\\\\a\\b", "sc:/\\a",
  "file:a", "file:/a", "file://a", "file:///a", "file:////a", "file:\\\\a\\b", "file:\\\\\\C:\\x",
  "file://localhost/x", "file://LOCALHOST/x", "file://localhost./x", "file://C:/x", "file://C|/x",
  "file:C:/x", "file:/C|/x", "file:///C|/../../x", "file:///C:/../../x", "file:///c:/", "file:///C:",
  "file:///C|", "file:///C:a", "file:///1:/x", "file:///CC:/x", "file://host/C|/x", "file://[::1]/x",
  "file://1.2.3.4/x", "file://0x7f.1/x", "file://ex%41mple/x", "file:?q", "file:#f", "file:",
  // Opaque paths and non-special URLs.
  "mailto:User@Example.COM", "MAILTO:a@b?subject=x y", "mailto:", "tel:+1 (555) 010-9999", "TEL:1",
  "about:blank", "ABOUT:BLANK", "about:", "data:text/html,<p>a b</p>", "data:,a b ?x", "data:a b  #x",
  "javascript:alert(1)", "JavaScript:void(0)", "sc:a b ", "sc: a", "sc:\u0000", "sc:é", "sc:%zz", "sc:?x",
  "sc:#x", "sc:", "sc:/", "sc://", "sc:///", "sc://h", "sc://h:1", "sc://h:", "sc://:1", "sc://@h", "sc://@",
  "sc:// /", "sc://a b/", "sc://%zz/", "sc://é/", "sc://A/", "sc://[::1]/", "sc://[x]/", "sc://1.2.3.4.5/",
  "sc://a^b/", "sc://a\u0000b/", "sc://a%00b/", "sc:/.//a", "sc:/..//a", "sc://h/..//a", "sc:/a/..//b",
  "web+demo:/.//not-a-host/", "web+demo://h/a/../../b", "sc://h/%2e%2e/x", "blob:http://a/b",
  // Ports.
  "http://a:80", "https://a:443/", "ws://a:80/", "wss://a:443/", "ftp://a:21/", "ftp://a:22/", "file://a:1/",
  "http://a:00080/", "https://a:80/", "sc://a:80/", "http://a:/", "http://:80/",
  // Empty hosts and credentials.
  "http:/", "http://", "http:///", "http://@/", "http://u@/", "http://u:p@/", "http://:@a/", "http://@a/",
  "http://a:b@c:d@e/", "http://a@b@c/", "http://[::1]@h/", "http://h@[::1]/", "http://user:pass@quillmere.com/",
  // The navigation targets the window deals with.
  "https://quillmere.com/", "HTTPS://QUILLMERE.COM/", "http://quillmere.com/", "https://quillmere.com:8443/",
  "https://www.quillmere.com/x", "https://quillmere.com./", "https://evilquillmere.com/",
  "https://quillmere.com.evil.net/", "https://sub.quillmere.com/", "https://xn--quillmere-9za.com/",
  "https://quillmere.com\\@evil.net/", "https://evil.net\\@quillmere.com/", "https://evil.net#@quillmere.com/",
  "https://quillmere.com%2F@evil.net/", "https://quillmere%2ecom/", "https://quıllmere.com/",
];

// A small seeded generator (xorshift32), so the random part is reproducible.
function random(seed) {
  let x = seed >>> 0;
  return (n) => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x % n;
  };
}

export function corpus() {
  const cases = [];
  const add = (input, base = null) => cases.push([input, base]);
  for (const scheme of schemes) {
    for (const host of hosts) add(`${scheme}://${host}/`);
  }
  for (const host of hosts) {
    add(`sc://${host}/`);
    add(`http://${host}:8080/`);
  }
  for (const authority of authorities) {
    for (const port of ports) {
      add(`http://${authority}h${port}/`);
      add(`sc://${authority}h${port}/`);
    }
  }
  for (const scheme of ["http", "sc", "file", "web+demo"]) {
    for (const path of paths) add(`${scheme}://h${path}`);
  }
  for (const scheme of ["sc", "file", "mailto", "data"]) {
    for (const path of paths) add(`${scheme}:${path}`);
  }
  for (const base of bases) {
    for (const rel of relatives) add(rel, base);
  }
  for (const input of specials) add(input);

  // Random mixes of the same parts, including bases.
  const pick = random(0x5eed1234);
  const choose = (list) => list[pick(list.length)];
  const noise = ["", "", "", "\t", " ", "\\", "/", "//", "%", "%2e", ".", "..", "@", ":", "?", "#", "[", "]",
    "é", "ß", "\u0000", "\u200d", "\ufe0f", "A", "0x", "1"];
  for (let i = 0; i < 1500; ++i) {
    const scheme = choose(schemes);
    const text = `${scheme}:${choose(["//", "/", "", "\\\\", "///"])}${choose(authorities)}${choose(hosts)}` +
      `${choose(ports)}${choose(noise)}${choose(paths)}${choose(noise)}`;
    add(text);
    if (i % 3 === 0) add(`${choose(noise)}${choose(relatives)}${choose(noise)}${choose(paths)}`, choose(bases));
  }
  return cases;
}
