// The check at start-up: what each stored value leads to, the login dialog's
// handling of right, wrong and cancelled input, and the rewrite of a legacy
// password.
#include "tests/ausw_password/PasswordTestEnv.h"

#include "Ausw/shell/frmLogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kape::password;
using ausw_password::PasswordEnv;
using ausw_password::withModal;

namespace {

const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Hashed value of "Geheim" at 1000 iterations, so among the texts the table tries only "Geheim" is
// accepted against it, and a case change such as "GEHEIM" is refused.
const QString kGeheim1000 = kPasswordHashTag
    + QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA=");

// Types each text in turn and presses OK; after the last, presses Cancel
// unless `cancelAtEnd` is false. Records the selection left after each
// refused text.
struct Script {
    explicit Script(QStringList t)
        : typed(std::move(t)) {}
    // Texts in the order they are tried; an empty list means Cancel is pressed straight away.
    QStringList typed;
    bool cancelAtEnd = true;
    // Gets one entry per refused text, so entry k belongs to typed[k]; it stops growing once an OK
    // closes the dialog.
    QStringList selectedAfter;
    void operator()(frmLogin &dlg)
    {
        for (const QString &t : typed) {
            dlg.txtPassword->setText(t);
            dlg.cmdOK->click();
            // A hidden dialog after OK means the text was accepted, so the script ends here
            // without pressing Cancel.
            if (!dlg.isVisible())
                return;
            // Read right after the refusal, so the test can check that the refused text is left
            // selected for retyping.
            selectedAfter << dlg.txtPassword->selectedText();
        }
        if (cancelAtEnd)
            dlg.cmdCancel->click();
    }
};

}  // namespace

TEST(Login, StartUpTable)
{
    // One refusal box in the form env.boxes() returns: text, title and style joined by '|'.
    const std::string wrongBox = "The password is not correct.|Wrong Password|64";
    const QString marker(kNoPasswordMarker);
    struct Case {
        const char *what;
        QString stored;
        QStringList typed;       // texts tried in the dialog, then Cancel
        bool dialog;             // the dialog is shown
        // What fTestForPWD returns: whether the start goes on.
        bool goOn;
        int wrongBoxes;          // 50540/50541 shown this often
    };
    // Any value that starts with the marker skips the dialog, whatever follows, even a full hashed
    // value; hashed and legacy values show it. Each refused OK adds one box and Cancel adds none.
    // So "wrong twice then right" gives 2 boxes, and "malformed cost" also gives 2 because its
    // empty second text is refused as well.
    const std::vector<Case> cases = {
        {"no-password form", marker + QStringLiteral("xyz12"), {}, false, true, 0},
        {"marker alone", marker, {}, false, true, 0},
        {"marker then the hash tag", marker + kGeheim1000, {}, false, true, 0},
        {"marker then control characters", marker + QStringLiteral("\x01\x02\x7f"), {}, false, true, 0},
        {"no-password form as setup writes it", makeNoPasswordValue(), {}, false, true, 0},
        {"hashed, right at once", kGeheim1000, {QStringLiteral("Geheim")}, true, true, 0},
        {"hashed, wrong twice then right", kGeheim1000,
         {QStringLiteral("x"), QStringLiteral("Geheim "), QStringLiteral("Geheim")}, true, true, 2},
        {"hashed, wrong then cancel", kGeheim1000, {QStringLiteral("Geheim1")}, true, false, 1},
        {"hashed, case changed", kGeheim1000, {QStringLiteral("GEHEIM")}, true, false, 1},
        {"hashed, cancel at once", kGeheim1000, {}, true, false, 0},
        {"hashed, malformed cost", kPasswordHashTag + QStringLiteral("pbkdf2-sha256$0$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA="),
         {QStringLiteral("Geheim"), QString()}, true, false, 2},
        {"hashed, malformed text", kPasswordHashTag + QStringLiteral("Geheim"),
         {QStringLiteral("Geheim")}, true, false, 1},
        {"legacy, wrong then cancel", QStringLiteral("J_ma,"), {QStringLiteral("kape1")}, true, false, 1},
    };
    for (const auto &c : cases) {
        // A fresh environment for each case keeps the boxes and the stored value of one case out
        // of the next.
        PasswordEnv env;
        env.setStored(c.stored);
        Script script(c.typed);
        bool goOn = false;
        // std::ref keeps selectedAfter in this script, since std::function would otherwise hold
        // its own copy. shown stays false when fTestForPWD returns without opening a modal
        // frmLogin.
        const bool shown = withModal<frmLogin>(std::ref(script), [&] { goOn = fTestForPWD(); });
        EXPECT_EQ(shown, c.dialog) << c.what;
        EXPECT_EQ(goOn, c.goOn) << c.what;
        // Exactly wrongBoxes refusal boxes are expected, and no box of any other kind.
        EXPECT_EQ(env.boxes(), std::vector<std::string>(std::size_t(c.wrongBoxes), std::string(wrongBox))) << c.what;
        // A refused text is left selected for the next try.
        for (int k = 0; k < script.selectedAfter.size(); ++k)
            EXPECT_EQ(script.selectedAfter[k], c.typed[k]) << c.what;
        // Nothing but a legacy login changes the stored value.
        EXPECT_EQ(env.stored(), c.stored) << c.what;
    }
}

// Both an empty value (as PasswordEnv writes it) and a deleted value stop the start with the
// incomplete-installation box and show no dialog.
TEST(Login, EmptyOrMissingValueEndsTheStart)
{
    for (bool missing : {false, true}) {
        PasswordEnv env;
        if (missing) {
            ASSERT_EQ(fDeleteRegValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("XPwd")), 0);
        }
        bool goOn = true;
        // The Cancel action only guards: it runs only if a dialog appears, and then shown would
        // turn true.
        const bool shown = withModal<frmLogin>([](frmLogin &d) { d.cmdCancel->click(); }, [&] { goOn = fTestForPWD(); });
        EXPECT_FALSE(shown) << missing;
        EXPECT_FALSE(goOn) << missing;
        EXPECT_EQ(env.boxes(), std::vector<std::string>{std::string("The KAPE 417 installation is incomplete. Please run the setup again.|Incomplete Installation|16")})
            << missing;
        // Reads the presenter's first request directly, apart from boxes(), to pin its text alone.
        EXPECT_EQ(env.presenter.requests[0].text.toStdString(),
                  "The KAPE 417 installation is incomplete. Please run the setup again.");
    }
}

TEST(Login, LegacyPasswordIsStoredHashedAfterTheLogin)
{
    PasswordEnv env;
    env.setStored(QStringLiteral("J_ma,"));
    // Shows that the legacy text is in the file as is, so the negative check after the login means
    // something.
    ASSERT_TRUE(env.fileBytes().contains("J_ma,"));
    bool goOn = false;
    EXPECT_TRUE(withModal<frmLogin>(Script({QStringLiteral("Kape1")}), [&] { goOn = fTestForPWD(); }));
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(env.boxes().empty());
    const QString now = env.stored();
    // The accepted legacy password is rewritten as a hashed value with the write cost of 600000
    // iterations.
    ASSERT_EQ(formOf(now), Form::Hashed);
    ASSERT_TRUE(parseHashed(now));
    EXPECT_EQ(parseHashed(now)->iterations, 600000);
    EXPECT_FALSE(env.fileBytes().contains("J_ma,"));
    EXPECT_FALSE(env.fileBytes().contains("Kape1"));

    // The next start asks for the same password.
    EXPECT_TRUE(withModal<frmLogin>(Script({QStringLiteral("kape1"), QStringLiteral("Kape1")}),
                                    [&] { goOn = fTestForPWD(); }));
    EXPECT_TRUE(goOn);
    // Lower-case "kape1" is refused once, giving one box, and then "Kape1" passes against the new
    // hashed value.
    EXPECT_EQ(env.boxes().size(), 1u);
    // A hashed login leaves the value untouched; only the legacy value was rewritten.
    EXPECT_EQ(env.stored(), now);
}

TEST(Login, FailedRewriteDoesNotStopTheLogin)
{
    PasswordEnv env;
    env.setStored(QStringLiteral("J_ma,"));
    // With every write failing, the rewrite after the accepted legacy login fails. The login still
    // goes on, shows no box and keeps the legacy value.
    env.breakWrites();
    bool goOn = false;
    EXPECT_TRUE(withModal<frmLogin>(Script({QStringLiteral("Kape1")}), [&] { goOn = fTestForPWD(); }));
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(env.boxes().empty());
    EXPECT_EQ(env.stored(), QStringLiteral("J_ma,"));
}

TEST(Login, FormTextsAndEscape)
{
    PasswordEnv env;
    env.setStored(kGeheim1000);
    frmLogin form;
    // The captions come from the language database that PasswordEnv opened, with ids 2400 to 2403.
    EXPECT_EQ(form.windowTitle(), fGetText(2400));
    EXPECT_EQ(form.lblLabels->text(), fGetText(2401));
    EXPECT_EQ(form.cmdOK->text(), fGetText(2402));
    EXPECT_EQ(form.cmdCancel->text(), fGetText(2403));
    EXPECT_EQ(form.txtPassword->echoMode(), QLineEdit::Password);
    // Escape (and the close box) count as Cancel.
    EXPECT_TRUE(withModal<frmLogin>([](frmLogin &d) { d.reject(); }, [&] { EXPECT_EQ(form.fTestForPWD(), 2); }));
    EXPECT_EQ(form.iOK, 0);
    // The right password makes it answer 1 and sets iOK to a non-zero value.
    EXPECT_TRUE(withModal<frmLogin>(Script({QStringLiteral("Geheim")}), [&] { EXPECT_EQ(form.fTestForPWD(), 1); }));
    EXPECT_NE(form.iOK, 0);
}
