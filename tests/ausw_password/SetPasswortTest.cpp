// The password dialog: its rules for OK, for clearing the check box, and
// what it leaves in the settings.
#include "tests/ausw_password/PasswordTestEnv.h"

#include "Ausw/shell/frmSetPasswort.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace kape::password;
using ausw_password::PasswordEnv;
using ausw_password::withModal;

namespace {

// A stored value in the hashed form: the tag, then fields joined by '$' with an iteration count of
// 1000. The tables below expect it to accept "Geheim" and to refuse "geheim", "GEHEIM" and
// "Geheim!".
const QString kGeheim1000 = kPasswordHashTag
    + QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$1mCKxwLkLBn4MGwtqxzQrnak1GrsZL4d499/dzM9dtA=");
// A stored value in the legacy form rather than the hashed one. The tables expect it to accept the
// old password of the "change legacy" row and to refuse a shortened or lower-cased one.
const QString kLegacyKape1 = QStringLiteral("J_ma,");
// The no-password marker followed by extra characters. LoadShowsTheStoredState still expects the
// dialog to read it as no password, with the box clear.
const QString kNone = QString(kNoPasswordMarker) + QStringLiteral("abcdef");

// Fills the fields in the order old, new, confirmation. txtNew[0] is the new password and
// txtNew[1] its confirmation, the field whose password echo LoadShowsTheStoredState checks.
void fill(frmSetPasswort &d, const QString &oldText, const QString &newText, const QString &confirm)
{
    d.txtOld->setText(oldText);
    d.txtNew[0]->setText(newText);
    d.txtNew[1]->setText(confirm);
}

bool fieldsEmpty(const frmSetPasswort &d)
{
    return d.txtOld->text().isEmpty() && d.txtNew[0]->text().isEmpty() && d.txtNew[1]->text().isEmpty();
}

// Enabled state of old label/field and new labels/fields as "ON"-style text.
std::string enabled(const frmSetPasswort &d)
{
    std::string s;
    // First letter: 'O' when the old label and field are both enabled, 'o' when both are disabled,
    // and '?' for a mix. A half-enabled pair therefore never matches "ON", "on" or "oN".
    s += d.lbl[0]->isEnabled() && d.txtOld->isEnabled() ? 'O' : (!d.lbl[0]->isEnabled() && !d.txtOld->isEnabled() ? 'o' : '?');
    const bool allNew = d.lbl[1]->isEnabled() && d.lbl[2]->isEnabled() && d.txtNew[0]->isEnabled() && d.txtNew[1]->isEnabled();
    const bool noNew = !d.lbl[1]->isEnabled() && !d.lbl[2]->isEnabled() && !d.txtNew[0]->isEnabled() && !d.txtNew[1]->isEnabled();
    // The second letter works the same way over lbl[1], lbl[2] and both new fields: 'N' only if
    // all four are enabled, 'n' only if none is.
    s += allNew ? 'N' : (noNew ? 'n' : '?');
    return s;
}

}  // namespace

TEST(SetPasswort, LoadShowsTheStoredState)
{
    struct Case {
        const char *what;
        QString stored;
        bool checked;
        std::string fields;
    };
    // Hashed and legacy values both load as a set password, with the box checked and every field
    // enabled ("ON"). The no-password form leaves the box clear and both groups disabled ("on").
    const std::vector<Case> cases = {
        {"no password", kNone, false, "on"},
        {"hashed", kGeheim1000, true, "ON"},
        {"legacy", kLegacyKape1, true, "ON"},
    };
    for (const auto &c : cases) {
        PasswordEnv env;
        env.setStored(c.stored);
        frmSetPasswort d;
        EXPECT_EQ(d.chk->isChecked(), c.checked) << c.what;
        EXPECT_EQ(enabled(d), c.fields) << c.what;
        EXPECT_EQ(d.sPWD, c.stored) << c.what;
        EXPECT_EQ(d.txtOld->maxLength(), 16);
        EXPECT_EQ(d.txtNew[0]->maxLength(), 16);
        EXPECT_EQ(d.txtNew[1]->maxLength(), 16);
        EXPECT_EQ(d.txtNew[1]->echoMode(), QLineEdit::Password);
        // No help installed: the help button is disabled.
        EXPECT_FALSE(d.cmdPWD[2]->isEnabled());
        EXPECT_EQ(d.windowTitle(), fGetText(3200));
        EXPECT_EQ(d.chk->text(), fGetText(3202));
        EXPECT_EQ(d.lbl[2]->text(), fGetText(3205));
        EXPECT_EQ(d.cmdPWD[1]->text(), fGetText(3207));
        EXPECT_TRUE(env.boxes().empty());
    }
}

TEST(SetPasswort, OkTable)
{
    // Each expected box is recorded as "text|title|icon". The wrong-old text for OK carries a
    // second line after "\r\n", unlike the one ClearingTheBoxTable expects.
    const std::string tooShort = "The new password must have at least 4 characters.|Password Too Short|48";
    const std::string wrongOld = "The old password is not correct.\r\nPassword Not Changed|Change Password|48";
    const std::string mismatch = "The new password and its confirmation do not match.|Confirmation Does Not Match|48";
    struct Case {
        const char *what;
        QString stored;
        QString oldText, newText, confirm;
        std::vector<std::string> boxes;  // empty: accepted
        QString nowAccepted;             // the password the stored value accepts afterwards
    };
    // Two rows show the order of the checks. "short beats wrong old" puts the length test (4 to 16
    // characters) first, and "wrong old beats mismatch" puts the old password before the
    // confirmation; each refusal shows one box only. With kNone the old field is not checked, so
    // "anything" passes.
    const std::vector<Case> cases = {
        {"3 characters", kNone, "", "abc", "abc", {tooShort}, ""},
        {"3 characters, right old", kGeheim1000, "Geheim", "abc", "abc", {tooShort}, "Geheim"},
        {"4 characters", kNone, "", "abcd", "abcd", {}, "abcd"},
        {"16 characters", kNone, "", "abcdefghijklmnop", "abcdefghijklmnop", {}, "abcdefghijklmnop"},
        {"no password: old field not checked", kNone, "anything", "Tor-7x", "Tor-7x", {}, "Tor-7x"},
        {"wrong old", kGeheim1000, "geheim", "Tor-7x", "Tor-7x", {wrongOld}, "Geheim"},
        {"empty old", kGeheim1000, "", "Tor-7x", "Tor-7x", {wrongOld}, "Geheim"},
        {"wrong legacy old", kLegacyKape1, "Kape", "Tor-7x", "Tor-7x", {wrongOld}, "Kape1"},
        {"mismatch", kGeheim1000, "Geheim", "Tor-7x", "Tor-7X", {mismatch}, "Geheim"},
        {"short beats wrong old", kGeheim1000, "nope", "abc", "xyz", {tooShort}, "Geheim"},
        {"wrong old beats mismatch", kGeheim1000, "nope", "Tor-7x", "Tor-7y", {wrongOld}, "Geheim"},
        {"change hashed", kGeheim1000, "Geheim", "Tor-7x", "Tor-7x", {}, "Tor-7x"},
        {"change legacy", kLegacyKape1, "Kape1", "Tor-7x", "Tor-7x", {}, "Tor-7x"},
    };
    for (const auto &c : cases) {
        PasswordEnv env;
        env.setStored(c.stored);
        frmSetPasswort d;
        d.show();
        // The box is checked in every case. For kNone this is what turns the password on, so OK
        // always takes the road that sets a password.
        d.chk->setChecked(true);
        fill(d, c.oldText, c.newText, c.confirm);
        d.cmdPWD[0]->click();
        EXPECT_EQ(env.boxes(), c.boxes) << c.what;
        const bool accepted = c.boxes.empty();
        EXPECT_EQ(d.isVisible(), !accepted) << c.what;
        if (accepted) {
            EXPECT_EQ(d.result(), QDialog::Accepted) << c.what;
            // Whatever the starting form, an accepted OK stores the hashed form with 600000
            // iterations. That count also tells it apart from the 1000 in kGeheim1000, so the
            // value was rewritten.
            const auto v = parseHashed(env.stored());
            ASSERT_TRUE(v) << c.what;
            EXPECT_EQ(v->iterations, 600000) << c.what;
            EXPECT_TRUE(checkPassword(env.stored(), c.nowAccepted)) << c.what;
            // Neither the password nor its legacy encoding (old or new) is in the file.
            const QByteArray file = env.fileBytes();
            // The raw settings file must hold neither the typed new password nor either of the two
            // fixed strings below.
            EXPECT_FALSE(file.contains(c.newText.toUtf8())) << c.what;
            EXPECT_FALSE(file.contains("J_ma,")) << c.what;
            EXPECT_FALSE(file.contains("Smo)2r")) << c.what;
        } else {
            // A refusal wipes all three fields, leaves the stored value alone and keeps the box
            // checked, ready for another try.
            EXPECT_TRUE(fieldsEmpty(d)) << c.what;
            EXPECT_EQ(env.stored(), c.stored) << c.what;
            EXPECT_TRUE(d.chk->isChecked()) << c.what;
        }
    }
}

TEST(SetPasswort, ClearingTheBoxTable)
{
    // Clearing has its own texts: one for an empty old field, and a wrong-old message with no
    // second line.
    const std::string missing = "Please enter the old password to switch the password off.|Old Password Missing|48";
    const std::string wrong = "The old password is not correct.|Password Not Changed|48";
    struct Case {
        const char *what;
        QString stored;
        QString oldText;
        std::vector<std::string> boxes;  // empty: the box stays clear
    };
    // The comparison is exact. A changed case or an extra character is refused, for hashed and
    // legacy values alike.
    const std::vector<Case> cases = {
        {"empty old", kGeheim1000, "", {missing}},
        {"wrong old", kGeheim1000, "Geheim!", {wrong}},
        {"case changed old", kGeheim1000, "GEHEIM", {wrong}},
        {"wrong legacy old", kLegacyKape1, "kape1", {wrong}},
        {"right old", kGeheim1000, "Geheim", {}},
        {"right legacy old", kLegacyKape1, "Kape1", {}},
    };
    for (const auto &c : cases) {
        PasswordEnv env;
        env.setStored(c.stored);
        frmSetPasswort d;
        d.show();
        ASSERT_TRUE(d.chk->isChecked()) << c.what;
        // The old password must be in its field before the click, since the click itself is what
        // checks it.
        d.txtOld->setText(c.oldText);
        d.chk->click();
        EXPECT_EQ(env.boxes(), c.boxes) << c.what;
        const bool cleared = c.boxes.empty();
        // A refused click puts the box back to checked and keeps every field enabled. An accepted
        // click disables both groups.
        EXPECT_EQ(d.chk->isChecked(), !cleared) << c.what;
        EXPECT_EQ(enabled(d), cleared ? "on" : "ON") << c.what;
        EXPECT_EQ(env.stored(), c.stored) << c.what;  // only OK writes
        // OK now: a cleared box stores the no-password form; a box set
        // again keeps the password (the new fields are empty: too short).
        d.cmdPWD[0]->click();
        if (cleared) {
            EXPECT_FALSE(d.isVisible()) << c.what;
            // The no-password form replaces the old value, and the legacy string must not be in
            // the file.
            EXPECT_EQ(formOf(env.stored()), Form::NoPassword) << c.what;
            EXPECT_FALSE(env.fileBytes().contains("J_ma,")) << c.what;
        } else {
            EXPECT_TRUE(d.isVisible()) << c.what;
            EXPECT_EQ(env.stored(), c.stored) << c.what;
        }
    }
}

TEST(SetPasswort, SwitchingOnAndOffWithoutPassword)
{
    PasswordEnv env;
    env.setStored(kNone);
    frmSetPasswort d;
    d.show();
    d.chk->click();
    EXPECT_TRUE(d.chk->isChecked());
    EXPECT_EQ(enabled(d), "oN");  // nothing to ask for as old password
    d.chk->click();
    EXPECT_FALSE(d.chk->isChecked());
    EXPECT_EQ(enabled(d), "on");
    EXPECT_TRUE(env.boxes().empty());
    d.cmdPWD[0]->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(formOf(env.stored()), Form::NoPassword);
}

TEST(SetPasswort, SetChangeClearThroughTheMenuCall)
{
    // The menu's call: modal, one run each; the settings never hold a
    // password in readable form.
    PasswordEnv env;
    env.setStored(kLegacyKape1);
    // Each run shows the dialog modally through uShowSetPasswort and performs act on it. withModal
    // has to report success, and afterwards no modal widget may remain, so every act must end the
    // dialog.
    auto run = [&](const std::function<void(frmSetPasswort &)> &act) {
        EXPECT_TRUE(withModal<frmSetPasswort>(act, [] { uShowSetPasswort(nullptr, nullptr); }));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    };
    // Change the legacy password.
    run([](frmSetPasswort &d) {
        fill(d, "Kape1", "Tor-7x", "Tor-7x");
        d.cmdPWD[0]->click();
    });
    const QString first = env.stored();
    EXPECT_TRUE(checkPassword(first, "Tor-7x"));
    // Set it again to the same password: another salt.
    run([](frmSetPasswort &d) {
        fill(d, "Tor-7x", "Tor-7x", "Tor-7x");
        d.cmdPWD[0]->click();
    });
    const QString second = env.stored();
    EXPECT_TRUE(checkPassword(second, "Tor-7x"));
    ASSERT_TRUE(parseHashed(first) && parseHashed(second));
    EXPECT_NE(parseHashed(first)->salt, parseHashed(second)->salt);
    // Cancel changes nothing.
    run([](frmSetPasswort &d) {
        fill(d, "Tor-7x", "Neu-1234", "Neu-1234");
        d.cmdPWD[1]->click();
    });
    EXPECT_EQ(env.stored(), second);
    // Clear.
    run([](frmSetPasswort &d) {
        d.txtOld->setText("Tor-7x");
        d.chk->click();
        d.cmdPWD[0]->click();
    });
    EXPECT_EQ(formOf(env.stored()), Form::NoPassword);
    // Set from none.
    run([](frmSetPasswort &d) {
        // Starting from no password, the box is clear, so it is checked first. The old field stays
        // empty because it is not asked for.
        d.chk->click();
        fill(d, "", "Neu-1234", "Neu-1234");
        d.cmdPWD[0]->click();
    });
    EXPECT_TRUE(checkPassword(env.stored(), "Neu-1234"));
    EXPECT_TRUE(env.boxes().empty());
    const QByteArray file = env.fileBytes();
    for (const char *secret : {"Kape1", "J_ma,", "Tor-7x", "Smo)2r", "Neu-1234"})
        EXPECT_FALSE(file.contains(secret)) << secret;
}

TEST(SetPasswort, UnwritableSettingsKeepTheDialogOpen)
{
    const std::string notSaved = "The password could not be saved. The settings are unchanged.|Change Password|48";
    // Both roads to a write, setting a new password and clearing the box, share one failure
    // message, and the dialog stays open with the stored value untouched.
    for (bool clearing : {false, true}) {
        PasswordEnv env;
        env.setStored(kGeheim1000);
        env.breakWrites();
        frmSetPasswort d;
        d.show();
        if (clearing) {
            d.txtOld->setText("Geheim");
            d.chk->click();
        } else {
            fill(d, "Geheim", "Tor-7x", "Tor-7x");
        }
        d.cmdPWD[0]->click();
        EXPECT_EQ(env.boxes(), std::vector<std::string>{std::string(notSaved)}) << clearing;
        EXPECT_TRUE(d.isVisible()) << clearing;
        EXPECT_EQ(env.stored(), kGeheim1000) << clearing;
    }
}
