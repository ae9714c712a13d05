// How a watch shows its values: each format turns an element (as the server sends it: its
// unsigned value, and its bytes as the area stores them) into text. Floats of 2-byte areas take
// two elements, the element and the next, whose stored bytes are read in a float byte order.
'use strict';

const Formats = (() => {
  const kOrders = ['little', 'big', 'word-swapped'];
  // name -> label; "float" reads in the area's own float order, "float.ORDER" in that one.
  const kNames = ['signed', 'unsigned', 'hex', 'bits', 'bcd', 'ascii', 'float',
                  ...kOrders.map((order) => `float.${order}`)];

  function label(name, area) {
    if (name === 'float') return `float (${area ? area.float_order : 'the area\'s order'})`;
    if (name.startsWith('float.')) return `float, ${name.slice(6)}`;
    return { signed: 'signed', unsigned: 'unsigned', hex: 'hex', bits: 'binary', bcd: 'BCD', ascii: 'ASCII' }[name];
  }

  // The formats an area's elements can be shown in: floats need 4 bytes, from one or two elements.
  function namesFor(area) {
    return kNames.filter((name) => !name.startsWith('float') || area.element_size >= 2);
  }

  function isKnown(name) {
    return kNames.includes(name);
  }

  function bytesOf(hexText) {
    const bytes = [];
    for (let i = 0; i + 1 < hexText.length; i += 2) bytes.push(parseInt(hexText.slice(i, i + 2), 16));
    return bytes;
  }

  function signed(value, size) {
    const bits = size * 8;
    return value >= 2 ** (bits - 1) ? value - 2 ** bits : value;
  }

  function hex(value, size) {
    return '0x' + value.toString(16).toUpperCase().padStart(size * 2, '0');
  }

  // Most significant first, a gap after every four bits.
  function bits(value, size) {
    return value.toString(2).padStart(size * 8, '0').replace(/(.{4})(?=.)/g, '$1 ');
  }

  // Each hex digit a decimal digit; null when one is not (A to F).
  function bcd(value, size) {
    const digits = value.toString(16).toUpperCase().padStart(size * 2, '0');
    return /[A-F]/.test(digits) ? null : String(Number(digits));
  }

  // The bytes in the order the area stores them, printable ones as themselves.
  function ascii(hexText) {
    return bytesOf(hexText).map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '\u00b7')).join('');
  }

  // Four stored bytes read as a float in `order`; null when it is no finite number.
  function float(stored, order) {
    if (stored.length !== 4) return null;
    const little = order === 'big' ? [...stored].reverse()
      : order === 'word-swapped' ? [stored[2], stored[3], stored[0], stored[1]] : stored;
    const value = new DataView(Uint8Array.from(little).buffer).getFloat32(0, true);
    return Number.isFinite(value) ? value : null;
  }

  function floatText(value) {
    return value === null ? '' : String(Number(value.toPrecision(7)));
  }

  // The text of `element` (and, for a float of 2-byte elements, `next`, the element after it,
  // or null) in format `name`, for `area` ({element_size, float_order}).
  function show(name, element, area, next) {
    const size = area.element_size;
    switch (name) {
      case 'unsigned': return String(element.value);
      case 'signed': return String(signed(element.value, size));
      case 'hex': return hex(element.value, size);
      case 'bits': return bits(element.value, size);
      case 'bcd': {
        const digits = bcd(element.value, size);
        return digits === null ? `not BCD (${hex(element.value, size)})` : digits;
      }
      case 'ascii': return ascii(element.bytes || '');
      default: break;
    }
    const order = name === 'float' ? area.float_order : name.slice(6);
    if (size === 4) {
      if (name === 'float' && 'float' in element) return floatText(element.float === null ? null : element.float);
      return floatText(float(bytesOf(element.bytes || ''), order));
    }
    if (!next) return '';
    return floatText(float(bytesOf((element.bytes || '') + (next.bytes || '')), order));
  }

  // A float of 2-byte elements spans two rows: the watch's first, third, ... element starts one.
  function startsFloat(name, area, offset) {
    return !name.startsWith('float') || area.element_size !== 2 || offset % 2 === 0;
  }

  // The number a trend plots for `value` in format `name` (the float of 4-byte elements, the
  // signed value, else the unsigned one).
  function plotted(name, element, area) {
    if (name.startsWith('float') && area.element_size === 4) return element.float === undefined ? null : element.float;
    if (name === 'signed') return signed(element.value, area.element_size);
    return element.value;
  }

  return { names: namesFor, label, isKnown, show, startsFloat, plotted, signed, hex, bits, bcd, ascii, float };
})();
