// attrblock view: draws the data that the tool embedded (see View.cpp).
// Every text of a block is untrusted: it reaches the page through
// textContent only, never as markup.
'use strict';
(function () {

const ROW = 18;                 // px, the height of every row (see --row)
const MAX_SCROLL = 8000000;     // px; taller lists scroll in proportion
const BYTES_PER_ROW = 16;

const data = JSON.parse(document.getElementById('data').textContent);

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function decodeBase64(text) {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
  return out;
}

function hex2(b) { return (b < 16 ? '0' : '') + b.toString(16); }

// "a-b" with b inclusive, as explain prints byte ranges.
function rangeText(begin, end) { return end <= begin ? String(begin) : begin + '-' + (end - 1); }

// Floating-point text as the tools write it: the shortest digits that read
// back as the same value, in plain or exponent form, whichever is shorter
// (plain on a tie), the exponent of two digits at least; "-0.0", "NaN",
// "Infinity". exponential is the value's shortest form from toExponential.
function floatingText(x, exponential) {
  if (Number.isNaN(x)) return 'NaN';
  if (!isFinite(x)) return x < 0 ? '-Infinity' : 'Infinity';
  if (x === 0) return Object.is(x, -0) ? '-0.0' : '0';
  const [mantissa, power] = exponential.split('e');
  const exp = Number(power);
  const sign = x < 0 ? '-' : '';
  const unsigned = mantissa.replace('-', '');
  const digits = unsigned.replace('.', '');
  const sci = sign + unsigned + 'e' + (exp < 0 ? '-' : '+') + String(Math.abs(exp)).padStart(2, '0');
  let fixed;
  if (exp >= digits.length - 1) fixed = digits + '0'.repeat(exp - digits.length + 1);
  else if (exp >= 0) fixed = digits.slice(0, exp + 1) + '.' + digits.slice(exp + 1);
  else fixed = '0.' + '0'.repeat(-exp - 1) + digits;
  fixed = sign + fixed;
  return fixed.length <= sci.length ? fixed : sci;
}

function doubleText(x) { return floatingText(x, x.toExponential()); }

// A float's shortest digits are those of the fewest that round to it.
function floatText(x) {
  if (!isFinite(x) || x === 0) return floatingText(x, '');
  for (let p = 0; p < 9; ++p) {
    const e = x.toExponential(p);
    if (Math.fround(parseFloat(e)) === x) return floatingText(x, e);
  }
  return floatingText(x, x.toExponential(8));
}

// ---------------------------------------------------------------- the block

// The field that holds an item's value, by the item's kind word.
const VALUE_FIELDS = {
  string: 'stringValue', int: 'intValue', double: 'doubleValue', bool: 'boolValue', byte: 'byteValue',
  uint: 'uintValue', ulong: 'ulongValue', float: 'floatValue', int64: 'int64Value', guid: 'guidValue',
};

// One block: its bytes, its fields (unpacked from the tool's varint stream)
// and its records (nodes and extension records) with their byte ranges.
class Block {
  constructor(d) {
    this.file = d.file;
    this.size = d.size;
    this.whole = d.whole;
    this.consumed = d.consumed;
    this.failure = d.failure || null;
    this.bytes = decodeBase64(d.bytes);
    this.kinds = d.kinds;
    this.forms = d.forms;  // [suffix, kind index]
    this.narrow = new Map(d.narrow);  // field: its text as the tool read it
    this.unpackFields(decodeBase64(d.fields), d.fieldCount);
    // Records: see Describe in View.cpp.
    const r = d.records, n = r.shape.length;
    this.count = n;
    this.parent = new Int32Array(n);
    this.type = new Uint8Array(n);     // 0 node, 1 own extension, 2 nested extension
    this.hidden = new Uint8Array(n);   // an own extension at its defaults, shown as its node's
    this.index = new Uint32Array(n);   // among the parent's children, or its nested extensions
    this.children = new Array(n);
    const seen = new Uint32Array(n * 2);  // per parent: nodes and nested extensions met so far
    this.parent[0] = -1;
    for (let i = 0; i < n; ++i) {
      const digit = r.shape.charCodeAt(i) - 48;
      this.type[i] = digit === 3 ? 1 : digit;
      this.hidden[i] = digit === 3 ? 1 : 0;
      this.children[i] = [];
      if (i === 0) continue;
      const p = i - r.up[i];
      this.parent[i] = p;
      if (this.type[i] !== 1) this.index[i] = seen[p * 2 + (this.type[i] === 2 ? 1 : 0)]++;
      if (!this.hidden[i]) this.children[p].push(i);
    }
    this.partial = new Uint8Array(n);
    for (const i of r.partial) this.partial[i] = 1;
    this.summary = new Map(r.extensions);
    this.nodeKinds = d.nodeKinds;
    this.textCache = new Array(n);  // [kind, name, value], made as rows are drawn
    this.computeRanges();
    this.paths = new Array(n);
  }

  // The text of a string field: UTF-16 (code units stored last first, up to
  // the first NUL), or narrow text as the tool read it; null for narrow text
  // that did not convert or a field cut short.
  stringText(f) {
    const at = this.fBegin[f], size = this.fEnd[f] - at;
    if (size >= 5 && this.bytes[at] !== 1) return this.narrow.has(f) ? this.narrow.get(f) : null;
    if (size < 5) return null;
    const view = new DataView(this.bytes.buffer, at, size);
    const units = [];
    for (let i = 5; i + 1 < size; i += 2) {
      const u = view.getUint16(i, true);
      if (u === 0) break;
      units.push(u);
    }
    units.reverse();
    let text = '';
    for (let i = 0; i < units.length; i += 4096) text += String.fromCharCode.apply(null, units.slice(i, i + 4096));
    return text;
  }

  unpackFields(packed, n) {
    this.fBegin = new Uint32Array(n);
    this.fEnd = new Uint32Array(n);
    this.fRec = new Uint32Array(n);
    this.fForm = new Uint32Array(n);
    let at = 0;
    const next = () => {
      let value = 0, scale = 1, b;
      do { b = packed[at++]; value += (b & 0x7f) * scale; scale *= 128; } while (b & 0x80);
      return value;
    };
    let end = 0, rec = 0;
    for (let i = 0; i < n; ++i) {
      const head = next();
      const size = next();
      let begin = end;
      if (head & 2) begin += next();
      if (head & 1) { const z = next(); rec += (z % 2) ? -(z - 1) / 2 : z / 2; }
      this.fBegin[i] = begin;
      this.fEnd[i] = begin + size;
      this.fRec[i] = rec;
      this.fForm[i] = Math.floor(head / 4);
      end = begin + size;
    }
    this.fieldCount = n;
  }

  // Each record's bytes [begin, end): its own fields and all below it.
  computeRanges() {
    const n = this.count;
    this.rBegin = new Float64Array(n).fill(Infinity);
    this.rEnd = new Float64Array(n).fill(-Infinity);
    this.rFirst = new Int32Array(n).fill(-1);  // a record's first own field
    for (let f = 0; f < this.fieldCount; ++f) {
      const r = this.fRec[f];
      if (this.rFirst[r] < 0) this.rFirst[r] = f;
      if (this.fBegin[f] < this.rBegin[r]) this.rBegin[r] = this.fBegin[f];
      if (this.fEnd[f] > this.rEnd[r]) this.rEnd[r] = this.fEnd[f];
    }
    // Records come in reading order: every parent before its children.
    for (let i = n - 1; i > 0; --i) {
      const p = this.parent[i];
      if (this.rBegin[i] < this.rBegin[p]) this.rBegin[p] = this.rBegin[i];
      if (this.rEnd[i] > this.rEnd[p]) this.rEnd[p] = this.rEnd[i];
    }
  }

  // The own field of record r at suffix ("name"), or -1. A node's own
  // fields come together, before its extension record's.
  ownField(r, suffix) {
    for (let f = this.rFirst[r]; f >= 0 && f < this.fieldCount && this.fRec[f] === r; ++f)
      if (this.forms[this.fForm[f]][0] === suffix) return f;
    return -1;
  }

  // What the tree shows of record r: its kind word, name and value, read
  // from its fields (only those read, for the one a damaged block broke off in).
  texts(r) {
    if (this.textCache[r]) return this.textCache[r];
    let kind = '', name = '', value = '';
    if (this.type[r] !== 0) {
      kind = this.type[r] === 1 ? 'extension' : 'nested extension';
      value = this.summary.get(r) || '';
    } else {
      const n = this.ownField(r, 'name');
      if (n >= 0) name = this.stringText(n) || '';
      const t = this.ownField(r, 'type');
      if (t >= 0 && this.fEnd[t] - this.fBegin[t] === 4) {
        const code = new DataView(this.bytes.buffer, this.fBegin[t], 4).getInt32(0, true);
        kind = this.nodeKinds[code] || String(code);
        const held = VALUE_FIELDS[kind];
        const v = held && !this.partial[r] ? this.ownField(r, held) : -1;
        if (v >= 0) value = kind === 'string' ? (this.stringText(v) || '') : this.fieldValue(v);
      }
    }
    const cut = (text) => text.length > 240 ? text.slice(0, 240) + '\u2026' : text;
    return (this.textCache[r] = [kind, cut(name), cut(value)]);
  }
  nameOf(r) { return this.texts(r)[1]; }

  // The record the tree shows for r: a hidden (default) extension is its node's.
  shown(r) { return this.hidden[r] ? this.parent[r] : r; }

  // "root.children[0].extension.subExtensions[1]", as the reader names records.
  path(r) {
    if (this.paths[r] !== undefined) return this.paths[r];
    const chain = [];
    for (let i = r; i > 0 && this.paths[i] === undefined; i = this.parent[i]) chain.push(i);
    for (let k = chain.length - 1; k >= 0; --k) {
      const i = chain[k], p = this.parent[i];
      const above = p === 0 ? 'root' : this.paths[p];
      const seg = this.type[i] === 0 ? '.children[' + this.index[i] + ']'
                : this.type[i] === 1 ? '.extension' : '.subExtensions[' + this.index[i] + ']';
      this.paths[i] = above + seg;
    }
    return r === 0 ? 'root' : this.paths[r];
  }

  fieldPath(f) {
    const suffix = this.forms[this.fForm[f]][0];
    return this.path(this.fRec[f]) + (suffix ? '.' + suffix : '');
  }
  fieldKind(f) { return this.kinds[this.forms[this.fForm[f]][1]]; }

  // Names of the nodes from below the root, joined by "." (the form of get).
  namePath(r) {
    const names = [];
    for (let i = r; i > 0; i = this.parent[i]) if (this.type[i] === 0) names.push(this.nameOf(i));
    return names.reverse().join('.');
  }

  // The field holding byte at, or -1.
  fieldAt(at) {
    let lo = 0, hi = this.fieldCount - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.fBegin[mid] <= at) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found >= 0 && at < this.fEnd[found] ? found : -1;
  }

  // The first field of record r, or -1.
  firstField(r) {
    const begin = this.rBegin[r];
    if (!isFinite(begin)) return -1;
    return this.fieldAt(begin);
  }

  // The field's value as explain writes it.
  fieldValue(f) {
    const b = this.bytes, at = this.fBegin[f], size = this.fEnd[f] - at;
    const view = new DataView(b.buffer, b.byteOffset + at, size);
    const kind = this.fieldKind(f);
    const fixed = { guid: 16, int32: 4, uint32: 4, bool: 1, byte: 1, double: 8, float: 4, int64: 8,
                    count: 4, length: 4 };
    if (kind in fixed && size !== fixed[kind]) return '';
    switch (kind) {
      case 'guid': {
        const h = (o, n) => { let s = ''; for (let i = n - 1; i >= 0; --i) s += hex2(b[at + o + i]); return s; };
        let tail = '';
        for (let i = 8; i < 16; ++i) tail += hex2(b[at + i]) + (i === 9 ? '-' : '');
        return ('{' + h(0, 4) + '-' + h(4, 2) + '-' + h(6, 2) + '-' + tail + '}').toUpperCase();
      }
      case 'string': {
        if (size < 5) return '';
        const flag = b[at], length = view.getUint32(1, true);
        if (flag !== 1) return 'narrow text (flag ' + flag + '), L ' + length;
        // As UTF-8 shows it: a lone surrogate as U+FFFD, control characters as "?".
        const text = this.stringText(f)
          .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD')
          .replace(/[\u0000-\u001f]/g, '?');
        return '"' + text + '" (L ' + length + ')';
      }
      case 'int32': return String(view.getInt32(0, true));
      case 'uint32': return String(view.getUint32(0, true));
      case 'count': return 'count ' + view.getUint32(0, true);
      case 'length': return 'length ' + view.getUint32(0, true);
      case 'bool': { const v = b[at]; return v === 0 ? 'false' : v === 1 ? 'true' : v + ' (read as true)'; }
      case 'byte': return String(b[at]);
      case 'double': return doubleText(view.getFloat64(0, true));
      case 'float': return floatText(view.getFloat32(0, true));
      case 'int64': return String(view.getBigInt64(0, true));
      case 'bytes': return size + ' bytes';
    }
    return '';
  }

  // The colour class of field f at byte at.
  byteClass(f, at) {
    const kind = this.fieldKind(f);
    let c;
    if (kind === 'string') c = at - this.fBegin[f] < 5 ? 'k-head' : 'k-payload';
    else if (kind === 'length') c = 'k-length';
    else if (kind === 'bytes') c = 'k-payload';
    else if (kind === 'count') c = 'k-count';
    else c = 'k-fixed';
    if (f & 1) c += ' odd';
    if (this.type[this.fRec[f]] !== 0) c += ' in-ext';
    return c;
  }
}

// ------------------------------------------------------- the virtual list

// A scrolling list of count rows of one height of which only the visible
// ones exist as elements. Past MAX_SCROLL pixels the scroll position maps
// to a row in proportion, so that any number of rows fits.
class VirtualList {
  constructor(scroller, fill) {
    this.scroller = scroller;
    this.fill = fill;  // fill(rowElement, index)
    this.spacer = el('div', 'spacer');
    this.body = el('div', 'rows');
    scroller.append(this.spacer, this.body);
    this.count = 0;
    this.pool = [];
    this.first = 0;
    this.pending = false;
    // The pane's height and scroll position are kept as they change, so
    // that drawing never has to ask for them (which would lay out the page
    // each time).
    this.height = scroller.clientHeight;
    this.top = 0;
    this.kept = -1;  // the row last brought into view, kept there as the pane's size changes
    scroller.addEventListener('scroll', () => {
      if (scroller.scrollTop !== this.top) this.kept = -1;  // scrolled by the user
      this.top = scroller.scrollTop;
      this.schedule();
    });
    new ResizeObserver(() => {
      this.height = scroller.clientHeight;
      this.top = scroller.scrollTop;
      if (this.kept >= 0) this.reveal(this.kept);
      this.schedule();
    }).observe(scroller);
  }
  scrollTo(top) {
    this.scroller.scrollTop = top;
    this.top = this.scroller.scrollTop;  // as the browser bounds it
  }
  spacerHeight() { return Math.min(this.count * ROW, MAX_SCROLL); }
  schedule() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(); });
  }
  setCount(n) {
    this.count = n;
    this.spacer.style.height = this.spacerHeight() + 'px';
    this.render();
  }
  scaled() { return this.count * ROW > MAX_SCROLL; }
  visibleRows() { return Math.max(1, Math.ceil(this.height / ROW)); }
  firstRow() {
    const top = this.top;
    if (!this.scaled()) return Math.floor(top / ROW);
    const span = MAX_SCROLL - this.height;
    const rows = Math.max(0, this.count - this.visibleRows() + 1);
    return span > 0 ? Math.min(rows, Math.round(top / span * rows)) : 0;
  }
  render() {
    const shown = this.visibleRows() + 1;
    const first = this.firstRow();
    this.first = first;
    const top = this.scaled() ? this.top : first * ROW;
    this.body.style.transform = 'translateY(' + top + 'px)';
    while (this.pool.length < shown) {
      const row = el('div', 'row');
      this.pool.push(row);
      this.body.append(row);
    }
    for (let i = 0; i < this.pool.length; ++i) {
      const row = this.pool[i], index = first + i;
      if (i < shown && index < this.count) {
        row.hidden = false;
        this.fill(row, index);
      } else {
        row.hidden = true;
      }
    }
  }
  // Brings row i into view (a third from the top when it has to move).
  reveal(i) {
    this.kept = i;
    const rows = this.visibleRows();
    if (i >= this.first && i < this.first + rows - 1) return;
    const target = Math.max(0, i - Math.floor(rows / 3));
    if (!this.scaled()) {
      this.scrollTo(target * ROW);
    } else {
      const span = MAX_SCROLL - this.height;
      const all = Math.max(1, this.count - rows + 1);
      this.scrollTo(target / all * span);
    }
    this.render();
  }
}

// ------------------------------------------------------------ one block's UI

class BlockView {
  constructor(block, host, number) {
    this.block = block;
    this.number = number;
    this.expanded = new Uint8Array(block.count);
    this.rows = [];           // the records in tree order, as unfolded
    this.rowOf = new Int32Array(block.count).fill(-1);
    this.cursor = 0;          // the selected record
    this.field = -1;          // the selected field
    this.byte = -1;           // the selected byte
    this.marks = null;        // diff: per record 0, or 'changed', 'added', 'removed'
    this.inside = null;       // diff: a difference lies below
    this.diffBytes = null;    // diff: per byte, 1 where a difference's fields lie
    this.matches = new Set();

    const root = el('section', 'view');
    root.dataset.view = number;
    const caption = el('div', 'caption');
    caption.append(el('strong', '', block.file),
                   document.createTextNode('  ' + block.size + ' bytes, ' + block.count + ' records, ' +
                                           block.fieldCount + ' fields'));
    const legend = el('span', 'legend');
    for (const [c, t] of [['k-head', 'length'], ['k-payload', 'payload'], ['k-fixed', 'fixed'],
                          ['k-count', 'count'], ['in-ext', 'extension']])
      legend.append(el('span', c, t));
    caption.append(document.createTextNode('   '), legend);
    root.append(caption);
    if (block.failure) {
      this.damage = el('div', 'damage', '\u26A0 damaged: ' + block.failure.text +
                       ' \u2014 the bytes from ' + block.failure.offset + ' on are not read');
      this.damage.dataset.offset = block.failure.offset;
      this.damage.addEventListener('click', () => this.showFailure());
      root.append(this.damage);
    }
    this.treePane = el('div', 'pane tree');
    this.treePane.tabIndex = 0;
    this.hexPane = el('div', 'pane hex');
    this.hexPane.tabIndex = 0;
    this.info = el('div', 'info');
    root.append(this.treePane, this.hexPane, this.info);
    host.append(root);
    this.root = root;

    this.tree = new VirtualList(this.treePane, (row, i) => this.fillTreeRow(row, i));
    this.hex = new VirtualList(this.hexPane, (row, i) => this.fillHexRow(row, i));
    this.treePane.addEventListener('click', (e) => this.onTreeClick(e));
    this.info.addEventListener('click', (e) => {
      const f = e.target.dataset.field;
      if (f !== undefined) this.selectByte(this.block.fBegin[Number(f)]);
    });
    this.hexPane.addEventListener('click', (e) => this.onHexClick(e));
    this.treePane.addEventListener('keydown', (e) => this.onTreeKey(e));
    this.hexPane.addEventListener('keydown', (e) => this.onHexKey(e));
    for (const pane of [this.treePane, this.hexPane]) pane.addEventListener('focus', () => { active = this; });

    // Small trees open whole; large ones two levels deep.
    const open = block.count <= 5000 ? Infinity : 2;
    const depth = new Uint32Array(block.count);  // parents come before their children
    for (let i = 0; i < block.count; ++i) {
      if (i > 0) depth[i] = depth[block.parent[i]] + 1;
      if (depth[i] < open) this.expanded[i] = 1;
    }
    this.rebuildRows();
    this.hex.setCount(Math.max(1, Math.ceil(block.size / BYTES_PER_ROW)));
    this.showInfo();
  }

  rebuildRows() {
    const b = this.block;
    this.rowOf.fill(-1);
    this.rows = [];
    this.depths = [];
    const stack = [[0, 0]];
    while (stack.length) {
      const [r, d] = stack.pop();
      this.rowOf[r] = this.rows.length;
      this.rows.push(r);
      this.depths.push(d);
      if (this.expanded[r]) {
        const kids = b.children[r];
        for (let k = kids.length - 1; k >= 0; --k) stack.push([kids[k], d + 1]);
      }
    }
    this.tree.setCount(this.rows.length);
  }

  fillTreeRow(row, i) {
    const b = this.block, r = this.rows[i];
    row.textContent = '';
    row.dataset.rec = r;
    row.dataset.path = b.path(r);
    let c = 'row';
    if (b.type[r] !== 0) c += ' ext';
    if (r === this.cursor) c += ' cursor';
    if (b.partial[r]) c += ' partial';
    if (this.matches.has(r)) c += ' match';
    if (this.marks && this.marks[r]) c += ' d-' + this.marks[r];
    if (this.inside && this.inside[r]) c += ' d-inside';
    row.className = c;
    row.style.paddingLeft = (this.depths[i] * 1.2) + 'em';
    const kids = b.children[r].length;
    row.append(el('span', 'toggle', kids ? (this.expanded[r] ? '\u25BE' : '\u25B8') : ' '));
    const [kind, name, value] = b.texts(r);
    row.append(el('span', 'kind', kind || 'node'));
    if (name) row.append(el('span', 'name', name));
    if (value) row.append(el('span', 'value', value));
  }

  fillHexRow(row, i) {
    // A cell is touched only where it changes: restyling every cell on each
    // selection would cost the browser more than the drawing itself.
    const set = (cell, text, className, offset) => {
      if (cell.shownText !== text) { cell.textContent = text; cell.shownText = text; }
      if (cell.className !== className) cell.className = className;
      if (cell.shownOffset !== offset) {
        cell.shownOffset = offset;
        if (offset < 0) delete cell.dataset.offset; else cell.dataset.offset = offset;
      }
    };
    const b = this.block, start = i * BYTES_PER_ROW, end = Math.min(b.size, start + BYTES_PER_ROW);
    if (!row.cells) {
      // Made once per pooled row, then only changed.
      row.textContent = '';
      row.off = el('span', 'off');
      row.append(row.off);
      row.cells = [];
      row.chars = [];
      for (let k = 0; k < BYTES_PER_ROW; ++k) { const c = el('span', 'b'); row.cells.push(c); row.append(c); }
      row.append(el('span', 'gap'));
      for (let k = 0; k < BYTES_PER_ROW; ++k) { const c = el('span', 'c'); row.chars.push(c); row.append(c); }
    }
    row.off.textContent = String(start);
    const hl = this.highlight();
    const fail = b.failure ? b.failure.offset : Infinity;
    let f = start < b.size ? b.fieldAt(start) : -1;
    if (f < 0) {
      // The next field at or after start, by search on begins.
      let lo = 0, hi = b.fieldCount - 1;
      f = b.fieldCount;
      while (lo <= hi) { const m = (lo + hi) >> 1; if (b.fBegin[m] >= start) { f = m; hi = m - 1; } else lo = m + 1; }
    }
    for (let k = 0; k < BYTES_PER_ROW; ++k) {
      const at = start + k, cell = row.cells[k], ch = row.chars[k];
      if (at >= end) {
        set(cell, '', 'b', -1);
        set(ch, '', 'c', -1);
        continue;
      }
      while (f < b.fieldCount && b.fEnd[f] <= at) ++f;
      const v = b.bytes[at];
      let c = '';
      if (f < b.fieldCount && b.fBegin[f] <= at) c = b.byteClass(f, at);
      else if (at >= fail) c = 'unread';
      else if (b.whole && at >= b.consumed) c = 'trailing';
      if (at === fail) c += ' fail-mark';
      if (at >= hl.nodeBegin && at < hl.nodeEnd) c += ' hl-node';
      if (at >= hl.fieldBegin && at < hl.fieldEnd) c += ' hl-field';
      if (this.diffBytes && this.diffBytes[at]) c += ' diff';
      set(cell, hex2(v), 'b ' + c, at);
      set(ch, v >= 0x20 && v < 0x7f ? String.fromCharCode(v) : '\u00B7', 'c ' + c, at);
    }
  }

  // The bytes shown selected: the record's (all below it too) and the field's.
  highlight() {
    const b = this.block, r = this.cursor;
    const h = { nodeBegin: 0, nodeEnd: 0, fieldBegin: 0, fieldEnd: 0 };
    if (r >= 0 && isFinite(b.rBegin[r])) { h.nodeBegin = b.rBegin[r]; h.nodeEnd = b.rEnd[r]; }
    if (this.field >= 0) { h.fieldBegin = b.fBegin[this.field]; h.fieldEnd = b.fEnd[this.field]; }
    return h;
  }

  // Unfolds the records above r.
  revealRecord(r) {
    let changed = false;
    for (let i = this.block.parent[r]; i >= 0; i = i === 0 ? -1 : this.block.parent[i]) {
      if (!this.expanded[i]) { this.expanded[i] = 1; changed = true; }
    }
    if (changed || this.rowOf[r] < 0) this.rebuildRows();
  }

  // Selecting a record: its row, its bytes highlighted and scrolled to.
  selectRecord(r, options) {
    const b = this.block;
    r = b.shown(r);
    this.cursor = r;
    if (!options || !options.keepField) this.field = -1;
    this.revealRecord(r);
    this.tree.reveal(this.rowOf[r]);
    this.tree.render();
    if (!options || !options.keepField) {
      if (isFinite(b.rBegin[r])) this.hex.reveal(Math.floor(b.rBegin[r] / BYTES_PER_ROW));
      else if (b.failure) this.hex.reveal(Math.floor(b.failure.offset / BYTES_PER_ROW));
    }
    this.hex.render();
    this.showInfo();
  }

  // The record a damaged block broke off in, and the byte where.
  showFailure() {
    const failure = this.block.failure;
    this.byte = -1;
    this.selectRecord(failure.record);
    this.selectByte(failure.offset);
  }

  // Selecting a byte: its field and that field's record.
  selectByte(at) {
    const b = this.block;
    if (at < 0 || at >= b.size) return;
    this.byte = at;
    const f = b.fieldAt(at);
    this.field = f;
    this.hex.reveal(Math.floor(at / BYTES_PER_ROW));
    if (f >= 0) {
      this.selectRecord(b.fRec[f], { keepField: true });
    } else {
      this.hex.render();
      this.showInfo();
    }
  }

  // The information line: the selected byte's field (path, bytes, kind,
  // value as explain shows them) and the selected record.
  showInfo() {
    const b = this.block, info = this.info;
    info.textContent = '';
    const line = (label, parts) => {
      const d = el('div');
      d.append(el('span', 'label', label));
      for (const [className, text] of parts) d.append(el('span', className, text), document.createTextNode('  '));
      info.append(d);
    };
    if (this.byte >= 0) {
      const f = this.field;
      if (f >= 0) {
        line('field', [['path field-path', b.fieldPath(f)], ['field-range', 'bytes ' + rangeText(b.fBegin[f], b.fEnd[f])],
                       ['field-kind', b.fieldKind(f)], ['field-value', b.fieldValue(f)]]);
      } else if (b.failure && this.byte >= b.failure.offset) {
        line('byte ' + this.byte, [['path field-path', '<not read>'], ['field-value', b.failure.text]]);
      } else {
        line('byte ' + this.byte, [['path field-path', '<behind the root record>'],
                                   ['field-value', 'ignored by readers']]);
      }
    }
    const r = this.cursor;
    if (r >= 0) {
      const range = isFinite(b.rBegin[r]) ? 'bytes ' + rangeText(b.rBegin[r], b.rEnd[r]) : 'no bytes read';
      line('node', [['path node-path', b.path(r)], ['node-range', range]]);
      if (b.type[r] === 0 && r > 0) line('dotted', [['node-dotted', b.namePath(r)]]);
      const first = b.firstField(r);
      if (first >= 0 && b.fieldKind(first) === 'guid' && b.fRec[first] === r) line('guid', [['', b.fieldValue(first)]]);
      if (b.partial[r] && b.failure) line('damaged', [['path', b.failure.text]]);
      // The record's own fields, each selecting its bytes.
      const fields = el('div', 'fields');
      fields.append(el('span', 'label', 'fields'));
      for (let f = b.rFirst[r]; f >= 0 && f < b.fieldCount && b.fRec[f] === r; ++f) {
        const chip = el('button', 'chip' + (f === this.field ? ' current' : ''), b.forms[b.fForm[f]][0] || 'field');
        chip.dataset.field = f;
        chip.title = b.fieldPath(f) + ': bytes ' + rangeText(b.fBegin[f], b.fEnd[f]);
        fields.append(chip);
      }
      if (fields.childElementCount > 1) info.append(fields);
    }
  }

  // ----- events

  onTreeClick(e) {
    const row = e.target.closest('.row');
    if (!row || row.dataset.rec === undefined) return;
    const r = Number(row.dataset.rec);
    if (e.target.classList.contains('toggle')) { this.toggle(r); return; }
    this.byte = -1;
    this.selectRecord(r);
  }

  onHexClick(e) {
    const at = e.target.dataset.offset;
    if (at === undefined) return;
    this.selectByte(Number(at));
  }

  toggle(r) {
    if (!this.block.children[r].length) return;
    this.expanded[r] ^= 1;
    this.rebuildRows();
    this.tree.reveal(this.rowOf[this.cursor] >= 0 ? this.rowOf[this.cursor] : this.rowOf[r]);
  }

  onTreeKey(e) {
    const b = this.block, row = this.rowOf[this.cursor];
    let target = -1;
    switch (e.key) {
      case 'ArrowDown': target = this.rows[Math.min(this.rows.length - 1, row + 1)]; break;
      case 'ArrowUp': target = this.rows[Math.max(0, row - 1)]; break;
      case 'PageDown': target = this.rows[Math.min(this.rows.length - 1, row + this.tree.visibleRows() - 1)]; break;
      case 'PageUp': target = this.rows[Math.max(0, row - this.tree.visibleRows() + 1)]; break;
      case 'Home': target = this.rows[0]; break;
      case 'End': target = this.rows[this.rows.length - 1]; break;
      case 'ArrowRight':
        if (b.children[this.cursor].length && !this.expanded[this.cursor]) this.toggle(this.cursor);
        else if (b.children[this.cursor].length) target = b.children[this.cursor][0];
        break;
      case 'ArrowLeft':
        if (b.children[this.cursor].length && this.expanded[this.cursor]) this.toggle(this.cursor);
        else if (this.cursor > 0) target = b.shown(b.parent[this.cursor]);
        break;
      case 'Enter': this.toggle(this.cursor); break;
      default: return;
    }
    e.preventDefault();
    if (target >= 0) { this.byte = -1; this.selectRecord(target); }
  }

  onHexKey(e) {
    const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -BYTES_PER_ROW, ArrowDown: BYTES_PER_ROW,
                    PageUp: -BYTES_PER_ROW * 16, PageDown: BYTES_PER_ROW * 16 };
    if (e.key === 'Enter') { e.preventDefault(); this.treePane.focus(); return; }
    if (!(e.key in steps)) return;
    e.preventDefault();
    const from = this.byte >= 0 ? this.byte : (isFinite(this.block.rBegin[this.cursor]) ? this.block.rBegin[this.cursor] : 0);
    this.selectByte(Math.max(0, Math.min(this.block.size - 1, from + steps[e.key])));
  }

  // ----- search

  // Records matching query: a field path (root.children[0].name: its
  // record), a dotted path of names (its end), or a part of a name.
  search(query) {
    const b = this.block, found = [];
    this.matches.clear();
    if (query) {
      const q = query.toLowerCase();
      if (query.startsWith('root')) {
        for (let r = 0; r < b.count; ++r) {
          if (b.hidden[r]) continue;
          const p = b.path(r);
          if (p === query || query.startsWith(p + '.')) found.push(r);
        }
        // The deepest record a field path lies in.
        if (found.length > 1) found.splice(0, found.length - 1);
      } else if (query.includes('.')) {
        if (!this.namePaths) {
          this.namePaths = new Array(b.count);
          for (let r = 0; r < b.count; ++r) this.namePaths[r] = b.type[r] === 0 ? b.namePath(r).toLowerCase() : '';
        }
        for (let r = 1; r < b.count; ++r) {
          const p = this.namePaths[r];
          if (p && (p === q || p.endsWith('.' + q))) found.push(r);
        }
      } else {
        for (let r = 1; r < b.count; ++r) if (!b.hidden[r] && b.nameOf(r).toLowerCase().includes(q)) found.push(r);
      }
    }
    for (const r of found) this.matches.add(r);
    this.tree.render();
    return found;
  }
}

// ------------------------------------------------------------ the page

const main = document.getElementById('main');
document.getElementById('title').textContent = data.title;
document.title = data.title + ' \u2014 attrblock view';
const views = data.views.map((d, i) => new BlockView(new Block(d), main, i));
let active = views[0];

if (data.diff) {
  main.classList.add('compare');
  const list = el('div', 'diff-list');
  const heading = el('div', '', data.diff.length + ' difference' + (data.diff.length === 1 ? '' : 's') +
                     ' (' + data.diffStatus + ')');
  list.append(heading);
  for (const v of views) {
    v.marks = new Array(v.block.count).fill(0);
    v.inside = new Uint8Array(v.block.count);
    v.diffBytes = new Uint8Array(v.block.size);
  }
  const side = (v, r, what) => {
    if (r < 0 || r >= v.block.count) return;
    v.marks[r] = what;
    for (let i = r; i > 0;) { i = v.block.parent[i]; v.inside[i] = 1; }
  };
  data.diff.forEach((d, i) => {
    side(views[0], d.a, d.what);
    side(views[1], d.b, d.what);
    const item = el('div', 'line d-' + d.what, d.text);
    item.dataset.index = i;
    item.addEventListener('click', () => {
      for (const c of list.querySelectorAll('.current')) c.classList.remove('current');
      item.classList.add('current');
      if (d.a >= 0) { views[0].byte = -1; views[0].selectRecord(d.a); }
      if (d.b >= 0) { views[1].byte = -1; views[1].selectRecord(d.b); }
    });
    list.append(item);
  });
  // The differing records' bytes: the whole subtree of one added or removed,
  // the own fields of one changed.
  for (const v of views) {
    const b = v.block;
    for (let f = 0; f < b.fieldCount; ++f) {
      const r = b.shown(b.fRec[f]);
      if (v.marks[r] === 'changed') for (let at = b.fBegin[f]; at < b.fEnd[f]; ++at) v.diffBytes[at] = 1;
    }
    for (let r = 0; r < b.count; ++r) {
      if ((v.marks[r] === 'added' || v.marks[r] === 'removed') && isFinite(b.rBegin[r]))
        v.diffBytes.fill(1, b.rBegin[r], b.rEnd[r]);
    }
    v.tree.render();
    v.hex.render();
  }
  main.append(list);
}

// Search: Enter goes to the next match, Shift+Enter to the one before,
// Escape back to the tree.
const search = document.getElementById('search');
const searchStatus = document.getElementById('search-status');
let found = [], foundAt = -1;
search.addEventListener('input', () => {
  found = active.search(search.value.trim());
  foundAt = -1;
  searchStatus.textContent = search.value.trim() ? found.length + ' found' : '';
});
search.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') { search.blur(); active.treePane.focus(); return; }
  if (e.key !== 'Enter' || !found.length) return;
  foundAt = (foundAt + (e.shiftKey ? found.length - 1 : 1)) % found.length;
  searchStatus.textContent = (foundAt + 1) + ' of ' + found.length;
  active.byte = -1;
  active.selectRecord(found[foundAt]);
});
document.addEventListener('keydown', (e) => {
  if (e.key === '/' && document.activeElement !== search) {
    e.preventDefault();
    search.focus();
    search.select();
  }
});

// For scripts driving the page (the tests, the benchmark).
window.attrblockView = { views, ready: true };
// A damaged block opens at its break: the record it broke off in, the byte.
for (const v of views) if (v.block.failure) v.showFailure();
views[0].treePane.focus();
})();
