# The first step of the two-step nested logit on travelmode.csv with the tree
# fly(air),ground(train,bus,car): the conditional logit of the alternatives within the chosen
# branch. Situations whose chosen branch has one alternative (air chosen) carry no
# information and are left out; the others compare train, bus and car. Fitted by
# survival::clogit with the situation as stratum (one choice per stratum, so the exact
# likelihood is the conditional logit's).
# The second step holds those coefficients b1, gives each branch its inclusive value
# IV(b) = ln sum over the branch's alternatives of exp(x'b1) as the last branch attribute, and
# fits the logit over the branches (fly: a constant, income and IV; ground: IV) by glm. Its
# covariance is corrected for b1 with V1 = the first step's covariance, H2 the branch logit's
# information, C(k, m) = sum over situations and branches of Y_b g (xbar_bk - xdot_k) d_bm
# (g the IV coefficient, xbar_b the attributes' mean within branch b at P(j|b), xdot their
# mean over the branches at P(b), d_b = w_b - sum P(b) w_b), and
# T = (V1^-1 + C V2 C')^-1, V22 = (H2 - C' T C)^-1, Q = -V22 C' V1.
# Run from this folder: Rscript make_two_step_oracle.R (writes two_step_reference.txt).
suppressMessages(library(survival))
options(digits = 17)
d <- read.csv("travelmode.csv")
air_chosen <- unique(d$id[d$altnum == 1 & d$choice == 1])
w <- d[!(d$id %in% air_chosen) & d$altnum != 1, ]
f <- clogit(choice ~ gcost + wait + travel + strata(id), data = w, method = "exact")
out <- file("two_step_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "survival",
                 as.character(packageVersion("survival"))), out)
put("first.b", coef(f))
put("first.V", as.vector(t(vcov(f))))
put("first.logl", f$loglik[2])
put("first.n", length(unique(w$id)))
# Equal shares within the branch: each kept situation chooses among 3 alternatives.
put("first.logl0", -length(unique(w$id)) * log(3))

# ---- the second step ----
b1 <- coef(f)
X <- as.matrix(d[, c("gcost", "wait", "travel")])
d$u <- drop(X %*% b1)
ids <- sort(unique(d$id))
s2 <- data.frame(id = ids)
s2$fly <- sapply(ids, function(i) d$choice[d$id == i & d$altnum == 1])
s2$income <- sapply(ids, function(i) d$income[d$id == i][1])
s2$iv_fly <- sapply(ids, function(i) d$u[d$id == i & d$altnum == 1])
s2$iv_ground <- sapply(ids, function(i) log(sum(exp(d$u[d$id == i & d$altnum != 1]))))
s2$div <- s2$iv_fly - s2$iv_ground
g2 <- glm(fly ~ income + div, family = binomial, data = s2)
gam <- coef(g2)
V2 <- vcov(g2)
H2 <- solve(V2)
Pf <- fitted(g2)
C <- matrix(0, 3, 3)
for (r in seq_along(ids)) {
  i <- ids[r]
  rows <- d[d$id == i, ]
  xg <- as.matrix(rows[rows$altnum != 1, c("gcost", "wait", "travel")])
  pg <- exp(rows$u[rows$altnum != 1]); pg <- pg / sum(pg)
  xbar_g <- drop(t(xg) %*% pg)
  xbar_f <- unlist(rows[rows$altnum == 1, c("gcost", "wait", "travel")])
  P <- c(Pf[r], 1 - Pf[r])
  xdot <- P[1] * xbar_f + P[2] * xbar_g
  w_f <- c(1, s2$income[r], s2$iv_fly[r]); w_g <- c(0, 0, s2$iv_ground[r])
  wbar <- P[1] * w_f + P[2] * w_g
  Y <- c(s2$fly[r], 1 - s2$fly[r])
  C <- C + Y[1] * gam[3] * outer(xbar_f - xdot, w_f - wbar) +
    Y[2] * gam[3] * outer(xbar_g - xdot, w_g - wbar)
}
V1 <- vcov(f)
Tm <- solve(solve(V1) + C %*% V2 %*% t(C))
V22 <- solve(H2 - t(C) %*% Tm %*% C)
Q <- -V22 %*% t(C) %*% V1
V <- rbind(cbind(V1, t(Q)), cbind(Q, V22))
put("second.b", c(b1, gam))
put("second.V", as.vector(t(V)))
put("second.logl", f$loglik[2] + as.numeric(logLik(g2)))
put("second.branch.logl", as.numeric(logLik(g2)))
close(out)
