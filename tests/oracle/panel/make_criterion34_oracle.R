# Reference values for the random-effects regression criterion (code 34) on plm's Grunfeld
# (tests/oracle/panel/grunfeld.csv): lme4's ML fit of inv ~ value + capital + (1 | firm).
# Debian: r-base-core r-cran-lme4. Run from the source root:
#   Rscript tests/oracle/panel/make_criterion34_oracle.R
suppressMessages(library(lme4))
g <- read.csv("tests/oracle/panel/grunfeld.csv")
m <- lmer(inv ~ value + capital + (1 | firm), data = g, REML = FALSE,
          control = lmerControl(optCtrl = list(ftol_abs = 1e-14, xtol_abs = 1e-12)))
vc <- as.data.frame(VarCorr(m))
s2u <- vc$vcov[vc$grp == "firm"]; s2e <- vc$vcov[vc$grp == "Residual"]
lines <- c("# written by make_criterion34_oracle.R",
           paste("b", paste(sprintf("%.15g", fixef(m)[c(2, 3, 1)]), collapse = " ")),
           paste("s2e_s2u", sprintf("%.15g", s2e), sprintf("%.15g", s2u)),
           paste("logl", sprintf("%.15g", as.numeric(logLik(m)))))
# The same with firm 1's fifth year dropped (its inv missing in the engine's data): the other
# groups keep their own rows.
m5 <- update(m, data = g[-5, ])
vc5 <- as.data.frame(VarCorr(m5))
lines <- c(lines,
           paste("drop5_b", paste(sprintf("%.15g", fixef(m5)[c(2, 3, 1)]), collapse = " ")),
           paste("drop5_s2e_s2u", sprintf("%.15g", vc5$vcov[vc5$grp == "Residual"]),
                 sprintf("%.15g", vc5$vcov[vc5$grp == "firm"])),
           paste("drop5_logl", sprintf("%.15g", as.numeric(logLik(m5)))))
writeLines(lines, "tests/oracle/panel/criterion34_reference.txt")
