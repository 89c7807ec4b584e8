// The look of the core's display items on the page: lines in their own colour, width and line type,
// markers of their kind and size, texts in their colour and height. Items without a look of their own keep
// the display colour. workbench.js hands the overlay's answer to wbDisplayItems.add.
'use strict';

window.wbDisplayItems = (() => {
  const displayColour = '#7b1fa2';
  // The pens of the marker kinds' sixteen rows: the first is the display colour, then the plot's pens 2-16.
  const pens = [displayColour, '#ff0000', '#00a000', '#0000ff', '#c8b400', '#ff00ff', '#00c8c8', '#808080',
    '#800000', '#008000', '#000080', '#808000', '#800080', '#008080', '#a0a0a0', '#ffffff'];
  // Line types 1-7 as dash patterns in pixels; 0 and others are solid.
  const dashes = [null, [8, 4], [2, 3], [10, 3, 2, 3], [14, 6], [4, 4], [10, 3, 2, 3, 2, 3], [1, 4]];
  const stroke = (color, width, dash) => new ol.style.Stroke({ color, width, lineDash: dash || undefined });
  const fill = (color) => new ol.style.Fill({ color });

  // The sixteen shapes of a marker kind's column (kind % 16), at radius r in colour c.
  function shape(form, r, c) {
    const line = stroke(c, 2);
    const solid = fill(c);
    const regular = (o) => new ol.style.RegularShape(Object.assign({ radius: r }, o));
    switch (form) {
      case 0: return regular({ points: 4, radius2: 0, angle: Math.PI / 4, stroke: line }); // x
      case 1: return regular({ points: 4, radius2: 0, stroke: line }); // +
      case 2: return regular({ points: 4, angle: Math.PI / 4, stroke: line }); // square
      case 3: return new ol.style.Circle({ radius: r * 0.8, stroke: line }); // circle
      case 4: return regular({ points: 3, stroke: line }); // triangle
      case 5: return regular({ points: 4, stroke: line }); // diamond
      case 6: return regular({ points: 5, radius2: r * 0.45, stroke: line }); // star
      case 7: return new ol.style.Circle({ radius: Math.max(2, r * 0.35), fill: solid }); // dot
      case 8: return regular({ points: 4, angle: Math.PI / 4, fill: solid }); // filled square
      case 9: return new ol.style.Circle({ radius: r * 0.7, fill: solid }); // filled circle
      case 10: return regular({ points: 3, fill: solid }); // filled triangle
      case 11: return regular({ points: 4, fill: solid }); // filled diamond
      case 12: return regular({ points: 5, radius2: r * 0.45, fill: solid }); // filled star
      case 13: return regular({ points: 6, stroke: line }); // hexagon
      case 14: return regular({ points: 3, angle: Math.PI, stroke: line }); // triangle down
      default: return regular({ points: 8, radius2: 0, stroke: line }); // asterisk
    }
  }

  const markerStyles = new Map();
  function markerStyle(kind, size) {
    const k = kind >= 0 && kind <= 255 ? kind : 0;
    const s = size >= 0 && size <= 255 ? size : 0;
    const key = k * 256 + s;
    if (!markerStyles.has(key)) {
      const r = 7 + Math.min(s, 10) * 3;
      markerStyles.set(key, new ol.style.Style({ image: shape(k % 16, r, pens[k >> 4]) }));
    }
    return markerStyles.get(key);
  }

  function lineStyle(look) {
    const [colour, width, type] = look || [null, 2, 0];
    return new ol.style.Style({ stroke: stroke(colour || displayColour, width || 2, dashes[type] || null) });
  }

  // A text at its height in pixels, turned by its angle (counter-clockwise in the plan, radians).
  function textStyle(words, colour, height, angle) {
    return new ol.style.Style({
      text: new ol.style.Text({
        text: words,
        font: `${height || 12}px sans-serif`,
        rotation: -(angle || 0),
        fill: fill(colour || displayColour),
        stroke: stroke('rgba(255,255,255,0.8)', 3),
        textAlign: 'left',
        textBaseline: 'bottom',
      }),
    });
  }

  // The display items of an overlay answer, each with its own style, into the vector source.
  function add(source, items) {
    const features = [];
    const looks = items.lineLooks || [];
    items.lines.forEach((l, i) => {
      if (l.length < 2) return;
      const f = new ol.Feature(new ol.geom.LineString(l));
      f.setStyle(lineStyle(looks[i]));
      features.push(f);
    });
    for (const m of items.markers) {
      const f = new ol.Feature(new ol.geom.Point([m[0], m[1]]));
      f.setStyle(markerStyle(m[2] || 0, m[3] || 0));
      features.push(f);
    }
    for (const t of items.texts || []) {
      const f = new ol.Feature(new ol.geom.Point([t[0], t[1]]));
      f.setStyle(textStyle(t[2], t[3], t[4], t[5]));
      features.push(f);
    }
    source.addFeatures(features);
  }

  return { add, textStyle };
})();
