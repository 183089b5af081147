'use strict';
// The XML reader and writer, and rational times.
const test = require('node:test');
const assert = require('node:assert/strict');
const xml = require('../OpenCodeTools/fcpxml_utils.js');

const DOCUMENT = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml [
  <!ENTITY note "a > b">
]>
<!-- exported by the stand-in -->
<fcpxml version='1.11'>
    <resources>
        <format id="r1" name="FFVideoFormat1080p30" frameDuration="1/30s"  width="1920" height="1080"/>
        <asset id="r2" name="Tom &amp; Jerry &#233;t&#xE9;" start="0s" duration="10s">
            <media-rep kind="original-media" src="file:///Movies/Tom%20&amp;%20Jerry.mov"/>
        </asset>
    </resources>
    <library location="file:///Movies/Demo.fcpbundle/">
        <event name="Day 1">
            <project name="Rough Cut">
                <sequence format="r1" duration="10s">
                    <spine>
                        <asset-clip ref="r2" offset="0s" name="Clip" duration="10s" start="5s"/>
                    </spine>
                </sequence>
            </project>
            <![CDATA[ <kept> ]]>
        </event>
    </library>
</fcpxml >
`;

test('an untouched document is written back byte for byte', () => {
  const document = xml.parse(DOCUMENT);
  assert.equal(xml.serialize(document), DOCUMENT);
  assert.equal(xml.attr(xml.root(document), 'version'), '1.11');
  assert.equal(xml.attr(xml.resourceById(document, 'r2'), 'name'), 'Tom & Jerry été');
});

test('edits rewrite only the elements they touch, indented like their siblings', () => {
  const document = xml.parse(DOCUMENT);
  const clip = xml.descendants(xml.root(document), 'asset-clip')[0];
  xml.setAttr(clip, 'name', 'A "quoted" <name>');
  xml.appendChild(clip, xml.element('marker', { start: '6s', value: 'Here' }));
  const text = xml.serialize(document);
  assert.match(text, /<asset-clip ref="r2" offset="0s" name="A &quot;quoted&quot; &lt;name&gt;" duration="10s" start="5s">\n {28}<marker start="6s" value="Here"\/>\n {24}<\/asset-clip>/);
  assert.ok(text.includes('<format id="r1" name="FFVideoFormat1080p30" frameDuration="1/30s"  width="1920" height="1080"/>'));
  const reread = xml.parse(text);
  assert.equal(xml.attr(xml.descendants(xml.root(reread), 'asset-clip')[0], 'name'), 'A "quoted" <name>');
  xml.removeChild(xml.descendants(xml.root(reread), 'marker')[0]);
  assert.ok(!xml.serialize(reread).includes('<marker'));
});

test('malformed documents are refused with a reason', () => {
  const cases = [
    ['<a><b></a>', /Unexpected <\/a>/],
    ['<a>', /<a> is never closed/],
    ['<a/><b/>', /more than one root/],
    ['<a x="1" x="2"/>', /appears twice/],
    ['<a x=1/>', /Malformed/],
    ['<!-- open', /Unterminated comment/],
    ['', /no root element/],
  ];
  for (const [text, reason] of cases) assert.throws(() => xml.parse(text), reason, text);
});

test('rational times', () => {
  assert.deepEqual(xml.parseTime('1001/30000s'), { num: 1001n, den: 30000n });
  assert.deepEqual(xml.parseTime('20/10s'), { num: 2n, den: 1n });
  for (const bad of ['5', '1/0s', 's', '1.5s', undefined]) assert.equal(xml.parseTime(bad), null, String(bad));
  const cases = [
    [2.5, '1/30s', '5/2s'],
    [1, '1001/30000s', '1001/1000s'],
    [0.019, '1/25s', '0s'],
    [0.03, '1/25s', '1/25s'],
    [3600, '100/2500s', '3600s'],
    [1.2345, undefined, '247/200s'],
  ];
  for (const [seconds, frame, expected] of cases) assert.equal(xml.secondsToRational(seconds, frame), expected, `${seconds} at ${frame}`);
  assert.equal(xml.timeToSeconds(xml.parseTime('1001/30000s')), 1001 / 30000);
});
