'use strict';
// Word grouping and where captions and titles land on a timeline.
const test = require('node:test');
const assert = require('node:assert/strict');
const titles = require('../OpenCodeTools/fcpxml_caption_titles.js');
const xml = require('../OpenCodeTools/fcpxml_utils.js');

const word = (text, start, end) => ({ text, start, end });

test('words are grouped by length, duration and pauses', () => {
  const words = [
    word('One', 0, 0.4), word('two', 0.4, 0.8), word('three', 0.8, 1.2),
    word('after', 2.0, 2.3),
    word('a', 2.3, 2.4), word('long', 2.4, 4.0), word('stretch', 4.0, 6.0),
    word('', 6, 6.1), word('bad', 7, 6),
  ];
  assert.deepEqual(titles.groupWords(words), [
    { text: 'One two three', start: 0, end: 1.2 },
    { text: 'after a long', start: 2.0, end: 4.0 },
    { text: 'stretch', start: 4.0, end: 6.0 },
  ]);
  assert.deepEqual(titles.groupWords(words.slice(0, 3), { maxChars: 7 }).map((g) => g.text), ['One two', 'three']);
  assert.deepEqual(titles.recordWords({ words: [word('a', 0, 1), { text: ' ', start: 1, end: 1, type: 'spacing' }] }), [word('a', 0, 1)]);
});

const PROJECT = `<fcpxml version="1.11">
    <resources>
        <format id="r1" frameDuration="1/30s" width="1920" height="1080"/>
        <asset id="r2" name="A" start="0s" duration="20s"/>
    </resources>
    <library>
        <event name="Day 1">
            <project name="Cut">
                <sequence format="r1" duration="8s">
                    <spine>
                        <asset-clip ref="r2" offset="0s" name="A" start="10s" duration="4s">
                            <filter-video name="Look"/>
                        </asset-clip>
                        <gap offset="4s" duration="4s"/>
                    </spine>
                </sequence>
            </project>
        </event>
    </library>
</fcpxml>
`;

test('captions connect to the clip under their start, in its own time, before its filters', () => {
  const groups = [{ text: 'Hello there', start: 1, end: 2.5 }, { text: 'Later', start: 5, end: 6 }];
  const placed = titles.addCaptions(PROJECT, groups, { offsetSeconds: 0.5, language: 'fr' });
  assert.equal(placed.count, 2);
  const document = xml.parse(placed.fcpxml);
  const [first, second] = xml.descendants(xml.root(document), 'caption');
  assert.equal(first.parent.name, 'asset-clip');
  assert.equal(xml.attr(first, 'quorvel-offset-seconds'), '11.5');
  assert.equal(xml.attr(first, 'quorvel-duration-seconds'), '1.5');
  assert.equal(xml.attr(first, 'role'), 'iTT?captionFormat=ITT.fr');
  assert.equal(xml.attr(first, 'lane'), '1');
  assert.deepEqual(xml.children(first.parent).map((n) => n.name), ['caption', 'filter-video']);
  assert.equal(second.parent.name, 'gap');
  assert.equal(xml.attr(second, 'quorvel-offset-seconds'), '1.5');
  const styleIds = xml.descendants(xml.root(document), 'text-style-def').map((d) => xml.attr(d, 'id'));
  assert.equal(new Set(styleIds).size, 2);
});

test('titles reuse an existing Basic Title effect and add one when there is none', () => {
  const once = titles.addTitles(PROJECT, [{ text: 'Hi', start: 0, end: 1 }]);
  const document = xml.parse(once.fcpxml);
  const effects = xml.descendants(xml.root(document), 'effect');
  assert.equal(effects.length, 1);
  assert.equal(xml.attr(effects[0], 'name'), 'Basic Title');
  const title = xml.descendants(xml.root(document), 'title')[0];
  assert.equal(xml.attr(title, 'ref'), xml.attr(effects[0], 'id'));
  assert.deepEqual(xml.children(title, 'param').map((p) => xml.attr(p, 'name')), ['Position', 'Flatten', 'Alignment']);
  const twice = titles.addTitles(once.fcpxml, [{ text: 'Again', start: 2, end: 3 }]);
  assert.equal(xml.descendants(xml.root(xml.parse(twice.fcpxml)), 'effect').length, 1);
  assert.throws(() => titles.addTitles(PROJECT, [], { projectName: 'Missing' }), /No project named Missing/);
});
