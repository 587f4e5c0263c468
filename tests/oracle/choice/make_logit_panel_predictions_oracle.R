# Reference values of what the panel forms of LOGIT leave in the data at their estimates, and
# of the conditional fixed-effects logit on a panel with missing rows (SKIP).
# Run: Rscript make_logit_panel_predictions_oracle.R > logit_panel_predictions_reference.txt
# Reads panel30.csv and psid_union.csv (written by make_logit_panel_oracle.R) and the estimates
# of logit_panel_reference.txt.
# Random effects, with the 64-node Hermite rule (a_h, w_h) and sigma = sd(u) sqrt(2):
#   LOGL_OBS = ln L_i / T_i on each row of group i,
#   ;Prob    = sum_h w_h / sqrt(pi) Lambda(x'b + sigma a_h)   (the effect integrated out),
#   ;Res     = y - ;Prob.
# Fixed effects, at clogit's b: LOGL_OBS = ln P_i / T_i, P_i the conditional probability of
# the group's sequence (ln 1 = 0 for the groups whose sum is 0 or T); ;Prob = Lambda(x'b +
# alpha_i), alpha_i = ln(pbar/(1 - pbar)) - ln(mean_t exp(x_t'b)).
suppressMessages({ library(statmod); library(survival) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_logit_panel_predictions_oracle.R with",
    R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
ref <- readLines(file.path(here, "logit_panel_reference.txt"))
get <- function(key) {
  l <- grep(paste0("^", key, " "), ref, value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0("^", key, " "), "", l)), " +")[[1]])
}
gq <- gauss.quad(64, "hermite")
p <- read.csv(file.path(here, "panel30.csv"))
X <- cbind(1, p$X1, p$X2)
T <- 30
rb <- get("p30.re.b")
b <- rb[1:3]; sigma <- rb[4] * sqrt(2)
q <- 2 * p$Y - 1
a0 <- drop(X %*% b)
lk <- sapply(seq_along(gq$nodes), function(k)
  rowsum(plogis(q * (a0 + sigma * gq$nodes[k]), log.p = TRUE), p$ID, reorder = FALSE))
Li <- drop(exp(lk) %*% gq$weights) / sqrt(pi)
out("re.loglobs.head", rep(log(Li[1:3]) / T, each = 2))
pr <- drop(sapply(gq$nodes, function(a) plogis(a0 + sigma * a)) %*% gq$weights) / sqrt(pi)
out("re.prob.rows", pr[c(1, 2, 31, 600, 1200)])
out("re.res.rows", (p$Y - pr)[c(1, 2, 31, 600, 1200)])
out("re.loglobs.sum", sum(log(Li)))

fb <- get("p30.fe.b")
Xs <- cbind(p$X1, p$X2)
eb <- exp(drop(Xs %*% fb))
S <- rowsum(p$Y, p$ID, reorder = FALSE)
lnP <- sapply(1:40, function(g) {
  r <- p$ID == g; e <- eb[r]; s <- S[g]
  if (s == 0 || s == T) return(0)
  f <- c(1, rep(0, s))
  for (t in seq_along(e)) f[2:(s + 1)] <- f[2:(s + 1)] + e[t] * f[1:s]
  sum(log(e[p$Y[r] == 1])) - log(f[s + 1])
})
out("fe.loglobs.head", rep(lnP[1:3] / T, each = 2))
out("fe.loglobs.sum", sum(lnP))
alpha <- log((S / T) / (1 - S / T)) - log(rowsum(eb, p$ID, reorder = FALSE) / T)
pf <- plogis(drop(Xs %*% fb) + alpha[p$ID])
out("fe.prob.rows", pf[c(1, 2, 31, 600, 1200)])

# SKIP: PSID7682 with lwage missing in rows 3, 10 and 11 (individuals 1 and 2) and weeks
# missing in row 17 (individual 3): the groups stay the individuals, each with its usable rows.
d <- read.csv(file.path(here, "psid_union.csv"))
drop <- c(3, 10, 11, 17)
k <- setdiff(seq_len(nrow(d)), drop)
cl <- clogit(UNION ~ LWAGE + EXPER + WKS + strata(ID), data = d[k, ], method = "exact")
out("skip.fe.b", coef(cl))
out("skip.fe.logl", cl$loglik[2])
