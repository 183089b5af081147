#pragma once

#include <QByteArrayView>

namespace quorvel {

// Whether a stream of bytes fed piece by piece is well-formed UTF-8 (no overlong form, no
// surrogate, nothing above U+10FFFF), a sequence cut between two pieces included.
class Utf8Check {
public:
    void feed(QByteArrayView bytes)
    {
        for (const char c : bytes) {
            if (!m_valid)
                return;
            const auto byte = static_cast<unsigned char>(c);
            if (m_pending > 0) {
                m_valid = byte >= m_low && byte <= m_high;
                m_low = 0x80;
                m_high = 0xBF;
                --m_pending;
            } else if (byte >= 0x80) {
                start(byte);
            }
        }
    }
    bool valid() const { return m_valid && m_pending == 0; }

private:
    // The bytes that follow a lead byte, and the range its second byte must lie in.
    void start(unsigned char lead)
    {
        if (lead >= 0xC2 && lead <= 0xDF) {
            m_pending = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            m_pending = 2;
            m_low = lead == 0xE0 ? 0xA0 : 0x80;
            m_high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            m_pending = 3;
            m_low = lead == 0xF0 ? 0x90 : 0x80;
            m_high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            m_valid = false;
        }
    }

    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_valid = true;
};

} // namespace quorvel
