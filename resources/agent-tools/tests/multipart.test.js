'use strict';
// The multipart body of the ElevenLabs calls and the path it is sent to.
const test = require('node:test');
const assert = require('node:assert/strict');
const eleven = require('../OpenCodeTools/elevenlabs_proxy_core.js');

test('a multipart body holds the fields and the file, byte for byte', () => {
  const { body, contentType } = eleven.multipartBody([
    { name: 'model_id', value: 'scribe_v1' },
    { name: 'file', fileName: 'take "1".wav', data: Buffer.from([0, 1, 2, 255]) },
  ], 'B');
  assert.equal(contentType, 'multipart/form-data; boundary=B');
  const expected = Buffer.concat([
    Buffer.from('--B\r\nContent-Disposition: form-data; name="model_id"\r\n\r\nscribe_v1\r\n'),
    Buffer.from('--B\r\nContent-Disposition: form-data; name="file"; filename="take %221%22.wav"\r\nContent-Type: audio/wav\r\n\r\n'),
    Buffer.from([0, 1, 2, 255]),
    Buffer.from('\r\n--B--\r\n'),
  ]);
  assert.deepEqual(body, expected);
  assert.match(eleven.multipartBody([]).contentType, /^multipart\/form-data; boundary=----QuorvelFormBoundary[0-9a-f]{24}$/);
});

test('API paths stay inside the ElevenLabs API', () => {
  assert.equal(eleven.apiPath('/v1/text-to-speech/abc?output_format=mp3_44100_128'), 'text-to-speech/abc?output_format=mp3_44100_128');
  assert.equal(eleven.apiPath('voices/a b'), 'voices/a%20b');
  for (const bad of ['', '../admin', 'a/%2e%2e/b']) assert.throws(() => eleven.apiPath(bad), Error, bad);
});
