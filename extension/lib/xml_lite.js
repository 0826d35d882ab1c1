// A small XML reader for site lists: elements, attributes, text, comments,
// CDATA and processing instructions, each error with its line. It expands
// no entity at all: a DOCTYPE (where entities are declared) is refused, and
// so is every reference other than the five that XML itself predefines
// (&lt; &gt; &amp; &quot; &apos;) and character references (&#38; &#x26;),
// which stand for one fixed character each. The service worker has no
// DOMParser, and node's tests and tools/sitelist/check.js run this code.

export class XmlError extends Error {
  constructor(message, line) {
    super(`line ${line}: ${message}`);
    this.line = line;
    this.reason = message;
  }
}

const NAME = /[A-Za-z_:][-A-Za-z0-9_.:]*/y;
const SPACE = /[ \t\r\n]*/y;
const PREDEFINED = {lt: '<', gt: '>', amp: '&', quot: '"', apos: "'"};

function decode(text, line) {
  if (!text.includes('&')) return text;
  return text.replace(/&([^;&\s<]*);?/g, (whole, name) => {
    if (!whole.endsWith(';')) throw new XmlError(`"&" that starts no reference ("${whole.slice(0, 12)}")`, line);
    if (Object.prototype.hasOwnProperty.call(PREDEFINED, name)) return PREDEFINED[name];
    const num = /^#(?:x([0-9a-fA-F]{1,6})|([0-9]{1,7}))$/.exec(name);
    if (num) {
      const code = num[1] ? parseInt(num[1], 16) : parseInt(num[2], 10);
      if (code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff)) return String.fromCodePoint(code);
      throw new XmlError(`character reference "${whole}" names no character`, line);
    }
    throw new XmlError(`entity reference "${whole}": entities are not expanded`, line);
  });
}

/**
 * The document's root element as a tree: {name, attrs, children, text, line},
 * children in order, text the element's own text (its direct text parts
 * joined). Throws XmlError.
 * @param {string} source
 */
export function parseXml(source) {
  let text = String(source);
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  let pos = 0;
  let line = 1;
  const advance = (to) => {
    for (let i = text.indexOf('\n', pos); i !== -1 && i < to; i = text.indexOf('\n', i + 1)) ++line;
    pos = to;
  };
  const lineAt = (to) => {
    let n = line;
    for (let i = text.indexOf('\n', pos); i !== -1 && i < to; i = text.indexOf('\n', i + 1)) ++n;
    return n;
  };
  const stack = [];
  let root = null;
  let closedRoot = false;

  const addText = (raw, at) => {
    if (!stack.length) {
      const first = raw.search(/[^ \t\r\n]/);
      if (first !== -1) {
        const where = at + (raw.slice(0, first).match(/\n/g) || []).length;
        throw new XmlError(closedRoot ? 'text after the root element' : 'text before the root element', where);
      }
      return;
    }
    const top = stack[stack.length - 1];
    top.text += raw;
  };

  while (pos < text.length) {
    const lt = text.indexOf('<', pos);
    if (lt === -1) {
      const rest = text.slice(pos);
      addText(decode(rest, line), line);
      advance(text.length);
      break;
    }
    if (lt > pos) {
      const raw = text.slice(pos, lt);
      const at = line;
      addText(decode(raw, at), at);
      advance(lt);
    }
    const at = line;
    if (text.startsWith('<!--', pos)) {
      const end = text.indexOf('-->', pos + 4);
      if (end === -1) throw new XmlError('comment without its end "-->"', at);
      advance(end + 3);
    } else if (text.startsWith('<![CDATA[', pos)) {
      const end = text.indexOf(']]>', pos + 9);
      if (end === -1) throw new XmlError('CDATA section without its end "]]>"', at);
      if (!stack.length) throw new XmlError('CDATA outside the root element', at);
      stack[stack.length - 1].text += text.slice(pos + 9, end);
      advance(end + 3);
    } else if (text.startsWith('<!', pos)) {
      const word = /^<!([A-Za-z]*)/.exec(text.slice(pos, pos + 20))[1];
      if (word.toUpperCase() === 'DOCTYPE') {
        throw new XmlError('a DOCTYPE is not allowed in a site list (no entity is ever expanded)', at);
      }
      throw new XmlError(`markup declaration "<!${word}" is not allowed`, at);
    } else if (text.startsWith('<?', pos)) {
      const end = text.indexOf('?>', pos + 2);
      if (end === -1) throw new XmlError('processing instruction without its end "?>"', at);
      advance(end + 2);
    } else if (text.startsWith('</', pos)) {
      NAME.lastIndex = pos + 2;
      const m = NAME.exec(text);
      if (!m) throw new XmlError('end tag without a name', at);
      SPACE.lastIndex = NAME.lastIndex;
      SPACE.exec(text);
      if (text[SPACE.lastIndex] !== '>') throw new XmlError(`end tag </${m[0]}> not closed by ">"`, at);
      const open = stack.pop();
      if (!open) throw new XmlError(`end tag </${m[0]}> without its start tag`, at);
      if (open.name !== m[0]) {
        throw new XmlError(`end tag </${m[0]}> where </${open.name}> (opened on line ${open.line}) was expected`, at);
      }
      if (!stack.length) closedRoot = true;
      advance(SPACE.lastIndex + 1);
    } else {
      NAME.lastIndex = pos + 1;
      const m = NAME.exec(text);
      if (!m) throw new XmlError('"<" that starts no tag', at);
      const element = {name: m[0], attrs: {}, children: [], text: '', line: at};
      let p = NAME.lastIndex;
      let selfClosing = false;
      for (;;) {
        SPACE.lastIndex = p;
        SPACE.exec(text);
        const spaced = SPACE.lastIndex > p;
        p = SPACE.lastIndex;
        if (p >= text.length) throw new XmlError(`start tag <${element.name}> not closed`, at);
        if (text[p] === '>') { ++p; break; }
        if (text.startsWith('/>', p)) { p += 2; selfClosing = true; break; }
        if (!spaced) throw new XmlError(`start tag <${element.name}>: a space is needed before the next attribute`, lineAt(p));
        NAME.lastIndex = p;
        const a = NAME.exec(text);
        if (!a) throw new XmlError(`start tag <${element.name}>: unexpected "${text[p]}"`, lineAt(p));
        p = NAME.lastIndex;
        SPACE.lastIndex = p;
        SPACE.exec(text);
        p = SPACE.lastIndex;
        if (text[p] !== '=') throw new XmlError(`attribute "${a[0]}" of <${element.name}> without a value`, lineAt(p));
        SPACE.lastIndex = p + 1;
        SPACE.exec(text);
        p = SPACE.lastIndex;
        const quote = text[p];
        if (quote !== '"' && quote !== "'") {
          throw new XmlError(`value of attribute "${a[0]}" of <${element.name}> not in quotes`, lineAt(p));
        }
        const end = text.indexOf(quote, p + 1);
        if (end === -1) throw new XmlError(`value of attribute "${a[0]}" of <${element.name}> not closed`, lineAt(p));
        const raw = text.slice(p + 1, end);
        if (raw.includes('<')) throw new XmlError(`"<" in the value of attribute "${a[0]}"`, lineAt(p));
        if (Object.prototype.hasOwnProperty.call(element.attrs, a[0])) {
          throw new XmlError(`attribute "${a[0]}" twice on <${element.name}>`, lineAt(p));
        }
        element.attrs[a[0]] = decode(raw, lineAt(p)).replace(/[\t\r\n]/g, ' ');
        p = end + 1;
      }
      if (stack.length) {
        stack[stack.length - 1].children.push(element);
      } else if (root) {
        throw new XmlError(`a second root element <${element.name}> (the first, <${root.name}>, ended before)`, at);
      } else {
        root = element;
      }
      if (!selfClosing) stack.push(element);
      else if (!stack.length) closedRoot = true;
      advance(p);
    }
  }
  if (stack.length) {
    const open = stack[stack.length - 1];
    throw new XmlError(`<${open.name}> (opened on line ${open.line}) is not closed at the end of the file`, line);
  }
  if (!root) throw new XmlError('no element: this is not an XML file', line);
  return root;
}
