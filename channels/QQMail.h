// The mail sender: one e-mail through the SMTP server of the seller's public mail service,
// always over STARTTLS with the server's certificate verified and PLAIN authentication.
#pragma once

#include "basekit/Error.h"
#include "basekit/String.h"

// Sends one mail from "<account>@<mail domain>" to every address of the ";"-separated
// recipients, in their order, laid out as MailMessageText has it (text/html when html is set,
// text/plain otherwise; an 8-bit body only where the server offers 8BITMIME). Gives nothing
// when the server accepted the mail, otherwise the error: the SMTP client's own, or why the
// mail was refused before anything was sent (a NUL in any of the texts; an address holding
// CR, LF, "<", ">", "," or a byte outside ASCII, or longer than 254 bytes). Never throws.
Err SendQQMail(const String& account, const String& password, const String& recipients,
               const String& subject, const String& body, bool html);
