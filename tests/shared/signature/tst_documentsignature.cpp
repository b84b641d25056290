#include "shared/signature/documentsignature.h"

#include <QtTest>

#include <stdexcept>

using namespace shared::signature;

Q_DECLARE_METATYPE(shared::signature::ECheck)

class TestDocumentSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_Key = generateKeyPair();
        m_OtherKey = generateKeyPair();
        m_Document = QByteArray("{\"files\": [{\"localfile\": \"bin/game\"}]}\n");
        m_Signature = signDocument(m_Key.PrivateKeyPem, m_Document);
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("signatureFile");
        QTest::addColumn<ECheck>("expected");

        QByteArray changed = m_Document;
        changed[10] = char(changed[10] ^ 1);
        QByteArray signatureBytes = QByteArray::fromBase64(m_Signature.trimmed());
        signatureBytes[0] = char(signatureBytes[0] ^ 0x80);

        QTest::newRow("signed by the key")
            << m_Key.PublicKey << m_Document << m_Signature << ECheck::Valid;
        // A checker that hashed a prefix, or compared lengths only, would accept these.
        QTest::newRow("document changed by one byte")
            << m_Key.PublicKey << changed << m_Signature << ECheck::Mismatch;
        QTest::newRow("document with a byte appended")
            << m_Key.PublicKey << m_Document + ' ' << m_Signature << ECheck::Mismatch;
        QTest::newRow("signature of another key")
            << m_OtherKey.PublicKey << m_Document << m_Signature << ECheck::Mismatch;
        QTest::newRow("signature with a flipped bit")
            << m_Key.PublicKey << m_Document << signatureBytes.toBase64() << ECheck::Mismatch;
        QTest::newRow("no signature")
            << m_Key.PublicKey << m_Document << QByteArray() << ECheck::Missing;
        // An error page served for the ".sig" must not decode into something checked.
        QTest::newRow("html instead of a signature")
            << m_Key.PublicKey << m_Document << QByteArray("<html>404</html>") << ECheck::Malformed;
        QTest::newRow("truncated signature")
            << m_Key.PublicKey << m_Document << m_Signature.left(40) << ECheck::Malformed;
        QTest::newRow("no public key")
            << QByteArray() << m_Document << m_Signature << ECheck::KeyUnusable;
    }

    void check()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, signatureFile);
        QFETCH(ECheck, expected);
        QCOMPARE(checkDocument(publicKey, document, signatureFile), expected);
    }

    // Catches keys that do not survive the way to the settings file and back.
    void publicKeyText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("as printed") << formatPublicKey(m_Key.PublicKey) << true;
        QTest::newRow("with blanks and newline") << "  " + formatPublicKey(m_Key.PublicKey) + "\n"
                                                 << true;
        QTest::newRow("cut short") << formatPublicKey(m_Key.PublicKey).left(20) << false;
        QTest::newRow("not base64") << QByteArray("not a key at all!") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void publicKeyText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, usable);
        QCOMPARE(parsePublicKey(text) == m_Key.PublicKey, usable);
    }

    // Catches a publisher that signs with a key the launcher cannot check: anything but Ed25519.
    void signingRefusesWhatIsNoEd25519Key()
    {
        QVERIFY_EXCEPTION_THROWN(signDocument("-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                              "-----END PRIVATE KEY-----\n",
                                              m_Document),
                                 std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(signDocument(QByteArray(), m_Document), std::runtime_error);
    }

    // Catches signature addresses that lose the query (a cache-busting parameter) or replace
    // the file name instead of extending it.
    void signatureBesideTheDocument()
    {
        QCOMPARE(signatureUrl(QUrl("https://cdn.example.org/game/game-12.json?nocache=ab")),
                 QUrl("https://cdn.example.org/game/game-12.json.sig?nocache=ab"));
        QCOMPARE(signatureUrl(QUrl::fromLocalFile("/data/packages/live/package.json")),
                 QUrl::fromLocalFile("/data/packages/live/package.json.sig"));
        QVERIFY(signatureUrl(QUrl()).isEmpty());
    }

private:
    TKeyPair m_Key;
    TKeyPair m_OtherKey;
    QByteArray m_Document;
    QByteArray m_Signature;
};

QTEST_GUILESS_MAIN(TestDocumentSignature)
#include "tst_documentsignature.moc"
